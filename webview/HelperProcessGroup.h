#pragma once

namespace pelmora
{

/*  Ends a web view helper whose channel has closed, with WebKit's processes.

    The helper leads a process group of its own, which WebKit's processes join.
    The group is given a short grace (2 s) to end by itself: the helper leaves
    when its channel closes, WebKit's processes when the helper has gone,
    writing out what they keep (the page's local storage). Then whatever is left
    of it is killed (a helper that is stopped or stuck, a stopped web process)
    and the helper is reaped, so that it never lingers as a zombie.

    Returns at once: the work runs on a thread of its own. An application that
    exits waits for it, so no helper outlives it. Any thread.
*/
void endHelperProcessGroup (int leader);

} // namespace pelmora
