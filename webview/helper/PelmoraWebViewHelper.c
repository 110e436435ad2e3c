/*
    Pelmora web view helper: one WebKitGTK view inside a GtkPlug, driven by the
    plug-in's web browser component over a private socket.

    JUCE 7 on Linux has no WebKitGTK 4.1 browser, and WebKitGTK 4.0 (libsoup2)
    cannot share a process with 4.1, so the view lives in this separate process
    and the plug-in embeds its window with XEmbed.

    The channel carries one JSON object per line, each with a member "t":
      in:  init {script?, dataName?, background?: [r,g,b,a], allowedOrigin?}
           load {url}
           eval {js}
           res  {id, mime?, data?: base64}   (no mime: the request fails)
      out: plug {id}                         (the GtkPlug's X window id)
           req  {id, path}                   (a request for the resource scheme)
           msg  {text}                       (a text the page posted)
    The helper exits when the channel closes, and is killed when the application
    dies. The component starts it in a process group of its own, which WebKit's
    processes join, and ends the group when the channel has closed.
*/

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <json-glib/json-glib.h>
#include <webkit2/webkit2.h>

#define RESOURCE_SCHEME "juce"
#define MESSAGE_HANDLER "__juce__"

static int channelFd = -1;
static GString* incoming = NULL;
static GHashTable* pendingRequests = NULL; /* id -> WebKitURISchemeRequest* */
static guint64 nextRequestId = 1;
static WebKitWebView* view = NULL;
static char* allowedOrigin = NULL;
static char* requestedUri = NULL; /* the page the component last asked for, allowed once */
static guint postponedReload = 0; /* the timeout of a reload that waits (see onWebProcessTerminated), or 0 */
static gboolean pageRequested = FALSE; /* a page has been asked for: from then on a web process shows one */

static void quit (void)
{
    /* WebKit's own processes notice the closed connection and end themselves;
       a full teardown here would only delay the exit. */
    _exit (0);
}

static void sendAll (const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = send (channelFd, data, size, MSG_NOSIGNAL);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            quit();

        data += n;
        size -= (size_t) n;
    }
}

static void sendObject (JsonBuilder* builder)
{
    JsonNode* root = json_builder_get_root (builder);
    JsonGenerator* generator = json_generator_new();
    json_generator_set_root (generator, root);
    gsize length = 0;
    gchar* text = json_generator_to_data (generator, &length);

    GString* line = g_string_new_len (text, (gssize) length);
    g_string_append_c (line, '\n');
    sendAll (line->str, line->len);

    g_string_free (line, TRUE);
    g_free (text);
    g_object_unref (generator);
    json_node_unref (root);
}

/* ------------------------------------------------------- only our own pages */

/* The view shows our own scheme's pages and whatever page the component itself
   asks for; every other navigation (links, scripts, forms, redirects, frames, a
   dropped file or link), new windows and downloads are refused here. Only our
   pages get the bridge, and only theirs are heard. */

static const char* const ownPages[] = { RESOURCE_SCHEME "://*/*", NULL };

static gboolean isOwnPage (const char* uri)
{
    const char* scheme = uri != NULL ? g_uri_peek_scheme (uri) : NULL;
    return scheme != NULL && strcmp (scheme, RESOURCE_SCHEME) == 0;
}

static gboolean onDecidePolicy (WebKitWebView* webView, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data)
{
    (void) webView; (void) data;
    gboolean allowed = FALSE;

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action (
                                             WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

        if (requestedUri != NULL && uri != NULL && strcmp (uri, requestedUri) == 0)
        {
            g_clear_pointer (&requestedUri, g_free);
            allowed = TRUE;
        }
        else
        {
            allowed = isOwnPage (uri);
        }
    }
    else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        /* What the view cannot show it would download. */
        allowed = webkit_response_policy_decision_is_mime_type_supported (WEBKIT_RESPONSE_POLICY_DECISION (decision));
    }

    if (allowed)
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);

    return TRUE;
}

static void onDownloadStarted (WebKitWebContext* context, WebKitDownload* download, gpointer data)
{
    (void) context; (void) data;
    webkit_download_cancel (download);
}

static void keepToOwnPages (WebKitWebContext* context)
{
    g_signal_connect (view, "decide-policy", G_CALLBACK (onDecidePolicy), NULL);
    g_signal_connect (context, "download-started", G_CALLBACK (onDownloadStarted), NULL);
    gtk_drag_dest_unset (GTK_WIDGET (view));
}

static void loadRequestedPage (const char* uri)
{
    /* Whatever page comes now comes with a new web process; a reload that waits would only replace it. */
    if (postponedReload != 0)
    {
        g_source_remove (postponedReload);
        postponedReload = 0;
    }

    g_free (requestedUri);
    requestedUri = g_strdup (uri);
    pageRequested = TRUE;
    webkit_web_view_load_uri (view, uri);
}

/* ------------------------------------------------------ a dead web process */

/* WebKit's web process may die (a crash, the memory limit), leaving the view
   empty. The page is loaded again, and its "ready" brings the editor's state
   back. A page that keeps killing its process is reloaded at most three times
   a minute: a reload beyond that is postponed until a minute has passed since
   the earliest of the last three, never dropped, so the page always returns. */

#define MAX_RELOADS_PER_MINUTE 3
static gint64 lastReloads[MAX_RELOADS_PER_MINUTE]; /* monotonic microseconds, oldest first */

static void forgetQuestion (void);

static void reloadNow (void)
{
    memmove (lastReloads, lastReloads + 1, sizeof lastReloads - sizeof lastReloads[0]);
    lastReloads[MAX_RELOADS_PER_MINUTE - 1] = g_get_monotonic_time();
    webkit_web_view_reload (view);
}

static gboolean onPostponedReload (gpointer data)
{
    (void) data;
    postponedReload = 0;
    reloadNow();
    return G_SOURCE_REMOVE;
}

/* The web process is gone: the page is loaded again, at once or, beyond the limit, later. */
static void reloadWithinLimit (void)
{
    forgetQuestion();

    if (postponedReload != 0)
        return;

    const gint64 now = g_get_monotonic_time();
    const gint64 due = lastReloads[0] == 0 ? now : lastReloads[0] + 60 * G_USEC_PER_SEC;

    if (due <= now)
        reloadNow();
    else
        postponedReload = g_timeout_add ((guint) ((due - now + 999) / 1000), onPostponedReload, NULL);
}

static void onWebProcessTerminated (WebKitWebView* webView, WebKitWebProcessTerminationReason reason, gpointer data)
{
    (void) webView; (void) data;

    /* A process the helper ended itself (a hung one, below) is reloaded where it is ended. */
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        reloadWithinLimit();
}

/* ------------------------------------------------------ a hung web process */

/* A web process that stops answering (stopped, or stuck in a script) leaves
   the page frozen. The helper asks it a question every second (an empty
   script) and ends it once a question has gone unanswered for 10 seconds, far
   beyond any pause of a working page (a garbage collection, a loaded machine's
   stall); the page then comes back as after a death, within the same reload
   limit. WebKit's own check (the view's is-web-process-responsive) cannot be
   relied on here: WebKit looks only while it waits for the answer to a load or
   to key input, so a process that stops while the page is shown, clicked or
   sent scripts is never reported. */

#define QUESTION_INTERVAL_MS 1000
#define HANG_SECONDS 10

static guint questionAsked = 0;  /* the number of the question waiting for its answer, or 0 */
static guint lastQuestion = 0;
static gint64 questionAskedAt = 0;

static void forgetQuestion (void)
{
    questionAsked = 0;
}

static void onAnswer (GObject* source, GAsyncResult* result, gpointer question)
{
    (void) source;
    GError* error = NULL;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (view, result, &error);

    /* Any answer counts, an error too (a page being replaced): the process is there to give it. */
    g_clear_object (&value);
    g_clear_error (&error);

    if (GPOINTER_TO_UINT (question) == questionAsked)
        questionAsked = 0;
}

static gboolean onQuestionTime (gpointer data)
{
    (void) data;

    /* Before the first page and while a reload waits there is no process to ask. */
    if (view == NULL || ! pageRequested || postponedReload != 0)
        return G_SOURCE_CONTINUE;

    if (questionAsked == 0)
    {
        questionAsked = ++lastQuestion == 0 ? ++lastQuestion : lastQuestion;
        questionAskedAt = g_get_monotonic_time();
        webkit_web_view_evaluate_javascript (view, "", -1, NULL, NULL, NULL, onAnswer, GUINT_TO_POINTER (questionAsked));
    }
    else if (g_get_monotonic_time() - questionAskedAt >= HANG_SECONDS * G_USEC_PER_SEC)
    {
        webkit_web_view_terminate_web_process (view);
        reloadWithinLimit();
    }

    return G_SOURCE_CONTINUE;
}

/* ---------------------------------------------------------------- page side */

static void onScriptMessage (WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    (void) manager; (void) data;
    JSCValue* value = webkit_javascript_result_get_js_value (result);

    if (! jsc_value_is_string (value) || ! isOwnPage (webkit_web_view_get_uri (view)))
        return;

    gchar* text = jsc_value_to_string (value);

    JsonBuilder* builder = json_builder_new();
    json_builder_begin_object (builder);
    json_builder_set_member_name (builder, "t");
    json_builder_add_string_value (builder, "msg");
    json_builder_set_member_name (builder, "text");
    json_builder_add_string_value (builder, text);
    json_builder_end_object (builder);
    sendObject (builder);

    g_object_unref (builder);
    g_free (text);
}

static void onResourceRequest (WebKitURISchemeRequest* request, gpointer data)
{
    (void) data;
    guint64 id = nextRequestId++;
    g_hash_table_insert (pendingRequests, g_memdup2 (&id, sizeof id), g_object_ref (request));

    JsonBuilder* builder = json_builder_new();
    json_builder_begin_object (builder);
    json_builder_set_member_name (builder, "t");
    json_builder_add_string_value (builder, "req");
    json_builder_set_member_name (builder, "id");
    json_builder_add_int_value (builder, (gint64) id);
    json_builder_set_member_name (builder, "path");
    json_builder_add_string_value (builder, webkit_uri_scheme_request_get_path (request));
    json_builder_end_object (builder);
    sendObject (builder);
    g_object_unref (builder);
}

static void finishRequest (JsonObject* message)
{
    guint64 id = (guint64) json_object_get_int_member_with_default (message, "id", 0);
    WebKitURISchemeRequest* request = g_hash_table_lookup (pendingRequests, &id);

    if (request == NULL)
        return;

    const char* mime = json_object_get_string_member_with_default (message, "mime", NULL);

    if (mime == NULL)
    {
        GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }
    else
    {
        const char* encoded = json_object_get_string_member_with_default (message, "data", "");
        gsize size = 0;
        guchar* bytes = g_base64_decode (encoded, &size);
        GBytes* body = g_bytes_new_take (bytes, size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes (body);

        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new (stream, (gint64) size);
        webkit_uri_scheme_response_set_content_type (response, mime);

        /* Headers too, so that the page's own requests (fetch) see the type. */
        SoupMessageHeaders* headers = soup_message_headers_new (SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append (headers, "Content-Type", mime);

        if (allowedOrigin != NULL)
            soup_message_headers_append (headers, "Access-Control-Allow-Origin", allowedOrigin);

        webkit_uri_scheme_response_set_http_headers (response, headers);

        webkit_uri_scheme_request_finish_with_response (request, response);

        g_object_unref (response);
        g_object_unref (stream);
        g_bytes_unref (body);
    }

    g_hash_table_remove (pendingRequests, &id);
}

/* --------------------------------------------------------- the data folder */

/* WebKit keeps the page's local storage (its tint, stored presets, the user's
   default) and its caches in one folder that belongs to the user alone: the
   component's folder name under the desktop's data folder ($XDG_DATA_HOME, by
   default ~/.local/share), made 0700 with any missing parents. A folder there
   that would let another user read or change that data is not used: a
   symlink, a folder owned by someone else, one that others may write to. The
   view then keeps its data in memory only: the page works, nothing is kept.
   A folder of ours that others may only read or enter (0755, say) is made
   0700: nobody else can have changed it, and what it holds is private. */

static char* ownDataFolder (const char* name)
{
    if (name == NULL || *name == 0 || strchr (name, '/') != NULL || strcmp (name, ".") == 0 || strcmp (name, "..") == 0)
        return NULL;

    const char* base = g_get_user_data_dir();

    if (! g_path_is_absolute (base))
        return NULL;

    char* path = g_build_filename (base, name, NULL);
    gboolean usable = FALSE;

    if (g_mkdir_with_parents (path, 0700) == 0)
    {
        /* Checked on the folder itself, opened without following a link. */
        const int fd = open (path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;

        usable = fd >= 0 && fstat (fd, &status) == 0
                 && status.st_uid == geteuid()                      /* not another user's */
                 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0     /* nobody else may have changed it */
                 && ((status.st_mode & 077) == 0 || fchmod (fd, 0700) == 0);

        if (fd >= 0)
            close (fd);
    }

    /* Refused without a word, as the rest of the system reports nothing: the page simply keeps nothing. */
    if (! usable)
        g_clear_pointer (&path, g_free);

    return path;
}

/* -------------------------------------------------------------- the engine */

static void createView (JsonObject* message)
{
    if (view != NULL)
        return;

    char* dataDir = ownDataFolder (json_object_get_string_member_with_default (message, "dataName", NULL));
    const char* script = json_object_get_string_member_with_default (message, "script", NULL);
    const char* origin = json_object_get_string_member_with_default (message, "allowedOrigin", NULL);

    if (origin != NULL)
        allowedOrigin = g_strdup (origin);

    WebKitWebsiteDataManager* dataManager = NULL;

    if (dataDir != NULL)
    {
        gchar* cacheDir = g_build_filename (dataDir, "cache", NULL);
        dataManager = webkit_website_data_manager_new ("base-data-directory", dataDir,
                                                       "base-cache-directory", cacheDir, NULL);
        g_free (cacheDir);
        g_free (dataDir);
    }
    else
    {
        dataManager = webkit_website_data_manager_new_ephemeral();
    }

    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager (dataManager);
    webkit_web_context_register_uri_scheme (context, RESOURCE_SCHEME, onResourceRequest, NULL, NULL);

    /* Secure, so that the page keeps its local storage; CORS-enabled, so that it can fetch its own files. */
    WebKitSecurityManager* security = webkit_web_context_get_security_manager (context);
    webkit_security_manager_register_uri_scheme_as_secure (security, RESOURCE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, RESOURCE_SCHEME);

    WebKitUserContentManager* content = webkit_user_content_manager_new();

    if (script != NULL)
    {
        WebKitUserScript* userScript = webkit_user_script_new (script,
                                                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                               ownPages, NULL);
        webkit_user_content_manager_add_script (content, userScript);
        webkit_user_script_unref (userScript);

        g_signal_connect (content, "script-message-received::" MESSAGE_HANDLER, G_CALLBACK (onScriptMessage), NULL);
        webkit_user_content_manager_register_script_message_handler (content, MESSAGE_HANDLER);
    }

    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                          "web-context", context,
                                          "user-content-manager", content,
                                          NULL));
    keepToOwnPages (context);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), NULL);
    g_timeout_add (QUESTION_INTERVAL_MS, onQuestionTime, NULL);

    /* Paint in software, without accelerated compositing. Without a GPU, compositing falls
       back to software GL: several rendering threads kept cores busy for an idle page, the
       audio dropped out, and the driver now and then crashed the web process. */
    webkit_settings_set_hardware_acceleration_policy (webkit_web_view_get_settings (view),
                                                      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    JsonArray* background = json_object_has_member (message, "background")
                              ? json_object_get_array_member (message, "background") : NULL;

    if (background != NULL && json_array_get_length (background) == 4)
    {
        GdkRGBA colour = { json_array_get_double_element (background, 0),
                           json_array_get_double_element (background, 1),
                           json_array_get_double_element (background, 2),
                           json_array_get_double_element (background, 3) };
        webkit_web_view_set_background_color (view, &colour);
    }

    GtkWidget* plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    gtk_widget_show_all (plug);
    /* The window and its mark "to be shown" reach the X server before the component
       hears of the window, so that the embedding finds it marked and shows it at once. */
    gdk_display_sync (gtk_widget_get_display (plug));

    JsonBuilder* builder = json_builder_new();
    json_builder_begin_object (builder);
    json_builder_set_member_name (builder, "t");
    json_builder_add_string_value (builder, "plug");
    json_builder_set_member_name (builder, "id");
    json_builder_add_int_value (builder, (gint64) gtk_plug_get_id (GTK_PLUG (plug)));
    json_builder_end_object (builder);
    sendObject (builder);
    g_object_unref (builder);

    g_object_unref (content);
    g_object_unref (context);
    g_object_unref (dataManager);
}

/* ------------------------------------------------------ the page's dark look */

/* What the engine draws with GTK rather than in the page (a select's open list,
   a window of its own above the view) follows the page's dark look: GTK's dark
   theme for everything, and for the list the page's own colours and type
   (options in its sans face at 14 px, #C9C9C9 on #0b0616, framed in its
   indigo; the chosen entry white on its violet at 20 %, without GTK's dotted
   focus frame). WebKit ignores the options' own styles there. The list's
   window is the view's transient child, hence the selectors; its font is the
   page's where the system has it (the page's fonts live in the page), else
   the system's sans. */

static const char darkLookCss[] =
    "webkitwebview window, webkitwebview window scrolledwindow {"
    "  background-color: #0b0616; }"
    "webkitwebview window scrolledwindow.frame {"
    "  border: 1px solid #4C1782; }"
    "webkitwebview window treeview.view {"
    "  background-color: #0b0616; color: #C9C9C9; outline-color: transparent;"
    "  font-family: \"Hanken Grotesk\", sans-serif; font-size: 14px; }"
    "webkitwebview window treeview.view:selected {"
    "  background-color: rgba(127, 0, 255, 0.2); color: #ffffff; }";

static void followThePagesDarkLook (void)
{
    g_object_set (gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, NULL);

    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data (provider, darkLookCss, -1, NULL);
    gtk_style_context_add_provider_for_screen (gdk_screen_get_default(), GTK_STYLE_PROVIDER (provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref (provider);
}

/* ------------------------------------------------------------- the channel */

static void handleLine (const char* text, gsize length)
{
    JsonParser* parser = json_parser_new();

    if (json_parser_load_from_data (parser, text, (gssize) length, NULL))
    {
        JsonNode* root = json_parser_get_root (parser);

        if (root != NULL && JSON_NODE_HOLDS_OBJECT (root))
        {
            JsonObject* message = json_node_get_object (root);
            const char* type = json_object_get_string_member_with_default (message, "t", "");

            if (strcmp (type, "init") == 0)
                createView (message);
            else if (view == NULL)
                ; /* nothing can be done before the engine exists */
            else if (strcmp (type, "load") == 0)
                loadRequestedPage (json_object_get_string_member_with_default (message, "url", "about:blank"));
            else if (strcmp (type, "eval") == 0)
                webkit_web_view_evaluate_javascript (view, json_object_get_string_member_with_default (message, "js", ""),
                                                     -1, NULL, NULL, NULL, NULL, NULL);
            else if (strcmp (type, "res") == 0)
                finishRequest (message);
        }
    }

    g_object_unref (parser);
}

static gboolean onChannelReadable (gint fd, GIOCondition condition, gpointer data)
{
    (void) condition; (void) data;
    char buffer[65536];
    ssize_t n = recv (fd, buffer, sizeof buffer, 0);

    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;

    if (n <= 0)
        quit();

    g_string_append_len (incoming, buffer, n);

    gsize start = 0;

    for (gsize i = incoming->len - (gsize) n; i < incoming->len; ++i)
    {
        if (incoming->str[i] == '\n')
        {
            handleLine (incoming->str + start, i - start);
            start = i + 1;
        }
    }

    g_string_erase (incoming, 0, (gssize) start);
    return G_SOURCE_CONTINUE;
}

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strncmp (argv[i], "--channel-fd=", 13) == 0)
            channelFd = atoi (argv[i] + 13);

    if (channelFd < 0 || fcntl (channelFd, F_GETFD) < 0)
        return 2;

    /* Keep the channel private: WebKit's own child processes must not inherit it. */
    fcntl (channelFd, F_SETFD, FD_CLOEXEC);

    /* Killed when the thread that started it (the application's message thread) ends, also
       when the application could not end the helper (killed outright) and whatever the
       helper is doing; WebKit's processes follow when it has gone. */
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    /* The helper has a process group of its own, a background one for a terminal the
       application was started from: a terminal set to stop background writers must not stop
       it (nor WebKit's processes, which keep this) for a warning written there. */
    signal (SIGTTOU, SIG_IGN);

    /* GtkPlug needs X11; on a Wayland desktop the application runs through
       XWayland, and so must this view. */
    gdk_set_allowed_backends ("x11");
    gtk_init (&argc, &argv);
    followThePagesDarkLook();

    incoming = g_string_new (NULL);
    pendingRequests = g_hash_table_new_full (g_int64_hash, g_int64_equal, g_free, g_object_unref);
    g_unix_fd_add (channelFd, G_IO_IN | G_IO_HUP | G_IO_ERR, onChannelReadable, NULL);

    gtk_main();
    quit();
    return 0;
}
