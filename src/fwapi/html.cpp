/*
 * Exposes the HTML manager, g_html, to scripts: loading and destroying, a global style, its root
 * widget, and widgets created from HTML text.
 */
#include "fwapi/apibinder.h"
#include "html/htmlmanager.h"
#include "ui/uiwidget.h"

void fwapi::registerHtml()
{
    Singleton("g_html")
        .fn("load", &HtmlManager::load, &g_html)
        .fn("destroy", &HtmlManager::destroy, &g_html)
        .fn("addGlobalStyle", &HtmlManager::addGlobalStyle, &g_html)
        .fn("getRootWidget", &HtmlManager::getRootWidget, &g_html)
        .fn("createWidgetFromHTML", &HtmlManager::createWidgetFromHTML, &g_html);
}
