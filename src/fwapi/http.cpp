#include "net/http.h"
#include "fwapi/apibinder.h"

// Results come back as the g_http fields onGet, onPost, onDownload and their progress forms,
// and onWsOpen, onWsMessage, onWsError and onWsClose.
void fwapi::registerHttp()
{
    Singleton("g_http")
        .fn("setUserAgent", &Http::setUserAgent, &g_http)
        .fn("setEnableTimeOutOnReadWrite", &Http::setEnableTimeOutOnReadWrite, &g_http)
        .fn("addCustomHeader", &Http::addCustomHeader, &g_http)
        .fn("get", &Http::get, &g_http)
        .fn("post", &Http::post, &g_http)
        .fn("download", &Http::download, &g_http)
        .fn("ws", &Http::ws, &g_http)
        .fn("wsSend", &Http::wsSend, &g_http)
        .fn("wsClose", &Http::cancel, &g_http)
        .fn("cancel", &Http::cancel, &g_http);
}
