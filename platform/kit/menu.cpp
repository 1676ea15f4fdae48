// Menu trees: search by tag and construction from tables.
#include "platform/kit/menu.h"

namespace kit {

namespace {
// Entry is a separate parameter so that one body serves const and mutable trees. An entry is
// tested before its children, so the first match in table order wins.
template <typename Tree, typename Entry>
Entry* find(Tree& tree, int tag) {
    if (tag == 0) return nullptr;
    for (auto& e : tree) {
        if (e.tag == tag && !e.isSeparator()) return &e;
        if (Entry* c = find<Tree, Entry>(e.children, tag)) return c;
    }
    return nullptr;
}
}  // namespace

MenuEntry* findMenuEntry(MenuTree& tree, int tag) { return find<MenuTree, MenuEntry>(tree, tag); }
const MenuEntry* findMenuEntry(const MenuTree& tree, int tag) {
    return find<const MenuTree, const MenuEntry>(tree, tag);
}

MenuTree buildMenu(const MenuRow* rows, std::size_t count) {
    MenuTree root;
    // path[d] is the list that takes entries of depth d.
    std::vector<MenuTree*> path{&root};
    for (std::size_t i = 0; i < count; ++i) {
        const MenuRow& r = rows[i];
        std::size_t depth = r.depth < 0 ? 0 : static_cast<std::size_t>(r.depth);
        if (depth >= path.size()) depth = path.size() - 1;
        // Drops the deeper lists before the push_back below, which may move this list's entries
        // and leave pointers to their children dangling. Rows of depth 0, 1, 3 put the third at
        // depth 2, under the second.
        path.resize(depth + 1);
        MenuTree& list = *path[depth];
        list.push_back(MenuEntry{r.tag, r.text ? r.text : "", r.key, r.flags, {}});
        path.push_back(&list.back().children);
    }
    return root;
}

}  // namespace kit
