#pragma once

#include "tests/fuzz/FuzzJuce.h"

#include <string>
#include <utility>

namespace fuzz
{
/*  Reads a script that the component sends the page to deliver an event,
    window.__JUCE__.backend.emitByBackend("<id>", '<JSON text>');
    as the page's engine would, and returns the id and the JSON text. Anything
    else is a finding: the script must have exactly that form, its literal may
    escape only \\ and \', and it may hold no quote or line end of its own.
*/
inline std::pair<std::string, std::string> readEmitScript (const std::string& script)
{
    static const std::string start = "window.__JUCE__.backend.emitByBackend(\"";
    check (script.rfind (start, 0) == 0 && script.size() > start.size() + 6
               && script.compare (script.size() - 3, 3, "');") == 0,
           "the script has not the emitByBackend form");

    const auto idEnd = script.find ("\", '", start.size());
    check (idEnd != std::string::npos, "the script names no event id");

    std::string text;

    for (size_t i = idEnd + 4; i < script.size() - 3; ++i)
    {
        const auto c = script[i];
        check (c != '\'' && c != '\n' && c != '\r', "the payload literal ends early or breaks a line");

        if (c == '\\')
        {
            check (i + 1 < script.size() - 3 && (script[i + 1] == '\\' || script[i + 1] == '\''),
                   "the payload literal holds an escape the page would read differently");
            ++i;
        }

        text += script[i];
    }

    return { script.substr (start.size(), idEnd - start.size()), text };
}
} // namespace fuzz
