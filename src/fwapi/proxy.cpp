/*
 * Exposes the proxy manager as g_proxy. Scripts add and remove proxies, cap how many are active,
 * clear them, and read the list, debug details and ping.
 */
#include "fwapi/apibinder.h"
#include "net/proxymanager.h"

void fwapi::registerProxy()
{
    Singleton("g_proxy")
        .fn("addProxy", &ProxyManager::addProxy, &g_proxy)
        .fn("removeProxy", &ProxyManager::removeProxy, &g_proxy)
        .fn("clear", &ProxyManager::clear, &g_proxy)
        .fn("setMaxActiveProxies", &ProxyManager::setMaxActiveProxies, &g_proxy)
        .fn("getProxies", &ProxyManager::getProxies, &g_proxy)
        .fn("getProxiesDebugInfo", &ProxyManager::getProxiesDebugInfo, &g_proxy)
        .fn("getPing", &ProxyManager::getPing, &g_proxy);
}
