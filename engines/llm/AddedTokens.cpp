/*
 * Finds a tokenizer's added tokens in text. The constructor builds a trie of the tokens read
 * backwards, rooted at node 0, then adds failure links breadth first, so `step` works as an
 * automaton. `find` reads the text from its end, so each byte's state gives the longest token
 * starting there, and a forward pass then keeps the leftmost matches that do not overlap. Root
 * edges sit in a 256-entry array and deeper ones in a hash map.
 */
#include "engines/llm/AddedTokens.h"

#include "engines/llm/LlmError.h"

#include <algorithm>

namespace llm {
namespace {
// Node index above the byte: node 5 with byte 0x41 gives 0x541.
std::uint64_t edgeKey(int node, std::uint8_t byte)
{
    return std::uint64_t(std::uint32_t(node)) << 8 | byte;
}

// How many bytes are read between two looks at the stop token.
constexpr std::size_t stopCheckBytes = 1 << 16;
} // namespace

AddedTokens::AddedTokens(const std::vector<std::pair<std::string, int>>& tokens)
{
    for (const auto& [content, id] : tokens) {
        int node = 0;
        for (auto at = content.rbegin(); at != content.rend(); ++at) {
            const auto byte = std::uint8_t(*at);
            int next = child(node, byte);
            if (next == 0) {
                next = int(m_nodes.size());
                m_nodes.push_back({0, m_nodes[std::size_t(node)].depth + 1});
                if (node == 0)
                    m_rootEdges[byte] = next;
                else
                    m_edges.emplace(edgeKey(node, byte), next);
            }
            node = next;
        }
        // Node 0 means empty content, which gets no id; a set ownId keeps the first id of a
        // duplicate.
        if (node != 0 && m_nodes[std::size_t(node)].ownId < 0)
            m_nodes[std::size_t(node)].ownId = id;
    }

    // Breadth first, so a node's failure link (a shorter string) is complete before
    // the node's own. The root's children fail to the root.
    std::vector<int> order;
    order.reserve(m_nodes.size());
    // Root children keep fail 0, their default, so they start the queue.
    for (int next : m_rootEdges) {
        if (next != 0)
            order.push_back(next);
    }
    // Edges are grouped by parent so each dequeued node finds its own edges; root edges are not in
    // the map.
    std::vector<std::vector<std::pair<std::uint8_t, int>>> children(m_nodes.size());
    for (const auto& [key, next] : m_edges)
        children[std::size_t(key >> 8)].emplace_back(std::uint8_t(key & 0xff), next);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int node = order[i];
        Node& n = m_nodes[std::size_t(node)];
        const Node& fail = m_nodes[std::size_t(n.fail)];
        // With no token of its own, a node inherits from its failure node, the longest shorter
        // string that ends it, which is a shorter token starting at the same byte.
        n.longest = n.ownId >= 0 ? n.depth : fail.longest;
        n.longestId = n.ownId >= 0 ? n.ownId : fail.longestId;
        for (const auto& [byte, next] : children[std::size_t(node)]) {
            // The failure target is shallower, so it was dequeued earlier and its links are
            // complete.
            m_nodes[std::size_t(next)].fail = step(n.fail, byte);
            order.push_back(next);
        }
    }
}

int AddedTokens::child(int node, std::uint8_t byte) const
{
    if (node == 0)
        return m_rootEdges[byte];
    const auto found = m_edges.find(edgeKey(node, byte));
    return found == m_edges.end() ? 0 : found->second;
}

int AddedTokens::step(int state, std::uint8_t byte) const
{
    for (;;) {
        // Falls back along failure links until an edge matches; from the root with no edge it
        // stays at 0.
        if (const int next = child(state, byte); next != 0)
            return next;
        if (state == 0)
            return 0;
        state = m_nodes[std::size_t(state)].fail;
    }
}

std::vector<AddedTokens::Match> AddedTokens::find(std::string_view text, std::stop_token stop) const
{
    std::vector<Match> starting; // the longest token starting at each byte that starts one, last byte first
    if (m_nodes.size() > 1) {
        int state = 0;
        for (std::size_t i = text.size(); i-- > 0;) {
            // Checks at every multiple of 65536, including byte 0.
            if (i % stopCheckBytes == 0 && stop.stop_requested())
                throw GenerationCancelled();
            state = step(state, std::uint8_t(text[i]));
            const Node& node = m_nodes[std::size_t(state)];
            if (node.longest > 0)
                starting.push_back({i, std::size_t(node.longest), node.longestId});
        }
    }
    std::vector<Match> matches;
    std::size_t free = 0; // the first byte after the last match taken
    // Walks in text order. With tokens "ab" and "bc" in "abc", {0,2} is kept, free becomes 2, and
    // {1,2} is skipped.
    for (auto at = starting.rbegin(); at != starting.rend(); ++at) {
        if (at->begin >= free) {
            matches.push_back(*at);
            free = at->begin + at->length;
        }
    }
    return matches;
}

int AddedTokens::idOf(std::string_view content) const
{
    int node = 0;
    for (auto at = content.rbegin(); at != content.rend(); ++at) {
        node = child(node, std::uint8_t(*at));
        if (node == 0)
            return -1;
    }
    return node == 0 ? -1 : m_nodes[std::size_t(node)].ownId;
}

} // namespace llm
