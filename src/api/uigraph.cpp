/*
 * Registers UIGraph, a UIWidget subclass, for scripts: create() makes one, createGraph adds a
 * graph and getGraphsCount reports how many there are. The other names feed values, clear, and set
 * capacity, title, labels, info text, line width and colors, text background and graph visibility.
 */
#include "api/clientapibinder.h"

#include "gameui/uigraph.h"

void clientapi::registerUIGraph()
{
    Class<UIGraph, UIWidget>()
        .staticFn("create", makeNew<UIGraph>())
        .member("clear", &UIGraph::clear)
        .member("createGraph", &UIGraph::createGraph)
        .member("getGraphsCount", &UIGraph::getGraphsCount)
        .member("addValue", &UIGraph::addValue)
        .member("setCapacity", &UIGraph::setCapacity)
        .member("setTitle", &UIGraph::setTitle)
        .member("setShowLabels", &UIGraph::setShowLabels)
        .member("setShowInfo", &UIGraph::setShowInfo)
        .member("setLineWidth", &UIGraph::setLineWidth)
        .member("setLineColor", &UIGraph::setLineColor)
        .member("setInfoText", &UIGraph::setInfoText)
        .member("setInfoLineColor", &UIGraph::setInfoLineColor)
        .member("setTextBackground", &UIGraph::setTextBackground)
        .member("setGraphVisible", &UIGraph::setGraphVisible);
}
