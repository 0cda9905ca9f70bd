#pragma once

#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <myhtml/myhtml.h>

#include <string>
#include <string_view>
#include <vector>

// Modest's own parse of a document and its selector finder: the reference the selector engine
// is checked and measured against. Selector lists parsed here live as long as the document.
class ModestDocument
{
public:
    explicit ModestDocument(std::string_view html)
    {
        m_html = myhtml_create();
        myhtml_init(m_html, MyHTML_OPTIONS_DEFAULT, 1, 0);
        m_tree = myhtml_tree_create();
        myhtml_tree_init(m_tree, m_html);
        myhtml_parse(m_tree, MyENCODING_UTF_8, html.data(), html.size());
        m_css = mycss_create();
        mycss_init(m_css);
        m_entry = mycss_entry_create();
        mycss_entry_init(m_css, m_entry);
        m_finder = modest_finder_create_simple();
    }

    ~ModestDocument()
    {
        for (auto* list : m_lists)
            mycss_selectors_list_destroy(mycss_entry_selectors(m_entry), list, true);
        modest_finder_destroy(m_finder, true);
        mycss_entry_destroy(m_entry, true);
        mycss_destroy(m_css, true);
        myhtml_tree_destroy(m_tree);
        myhtml_destroy(m_html);
    }

    ModestDocument(const ModestDocument&) = delete;
    ModestDocument& operator=(const ModestDocument&) = delete;

    // Null when Modest cannot read the selector.
    mycss_selectors_list_t* parseSelector(std::string_view selector)
    {
        mystatus_t status = 0;
        mycss_selectors_list_t* list = mycss_selectors_parse(mycss_entry_selectors(m_entry), MyENCODING_UTF_8,
                                                             selector.data(), selector.size(), &status);
        if (list)
            m_lists.push_back(list);
        return list;
    }

    // The elements found in the whole document; the finder may report one twice.
    std::vector<myhtml_tree_node_t*> find(mycss_selectors_list_t* list)
    {
        std::vector<myhtml_tree_node_t*> nodes;
        myhtml_collection_t* found = nullptr;
        modest_finder_by_selectors_list(m_finder, myhtml_tree_get_document(m_tree), list, &found);
        if (found) {
            nodes.assign(found->list, found->list + found->length);
            myhtml_collection_destroy(found);
        }
        return nodes;
    }

    // What a user of Modest pays for one query: the search and the collection it fills.
    size_t count(mycss_selectors_list_t* list)
    {
        myhtml_collection_t* found = nullptr;
        modest_finder_by_selectors_list(m_finder, myhtml_tree_get_document(m_tree), list, &found);
        const size_t length = found ? found->length : 0;
        if (found)
            myhtml_collection_destroy(found);
        return length;
    }

    static std::string attribute(myhtml_tree_node_t* node, const char* name)
    {
        myhtml_tree_attr_t* attr = myhtml_attribute_by_key(node, name, std::char_traits<char>::length(name));
        return attr ? myhtml_attribute_value(attr, nullptr) : "";
    }

private:
    myhtml_t* m_html = nullptr;
    myhtml_tree_t* m_tree = nullptr;
    mycss_t* m_css = nullptr;
    mycss_entry_t* m_entry = nullptr;
    modest_finder_t* m_finder = nullptr;
    std::vector<mycss_selectors_list_t*> m_lists;
};
