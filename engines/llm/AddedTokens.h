#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace llm {

// A tokenizer's added tokens ("<|im_start|>", "<think>", …) and where a text
// holds them. Like the reference tokenizers, the text is split at the leftmost
// token, the longest one where several start at the same byte, then again after
// it. Finding them takes time linear in the text however many tokens there are
// and however they overlap: the tokens, reversed, form one Aho-Corasick
// automaton that reads the text backwards once and so learns the longest token
// starting at every byte. Read-only after construction; any thread.
class AddedTokens {
public:
    struct Match {
        std::size_t begin = 0;
        std::size_t length = 0;
        int id = 0;
    };

    AddedTokens() = default;
    // A content given twice keeps the first id, as the reference does.
    explicit AddedTokens(const std::vector<std::pair<std::string, int>>& tokens);

    // The matches in text order, none overlapping. Throws GenerationCancelled
    // once `stop` is requested.
    std::vector<Match> find(std::string_view text, std::stop_token stop = {}) const;
    // The id of the token spelled exactly `content`, or -1.
    int idOf(std::string_view content) const;

private:
    struct Node {
        int fail = 0;
        int depth = 0;
        int ownId = -1;       // the token this node spells, if any
        int longest = 0;      // the longest token that ends this node's string: its length …
        int longestId = -1;   // … and its id
    };

    int child(int node, std::uint8_t byte) const;
    // The automaton's next state after `byte`.
    int step(int state, std::uint8_t byte) const;

    std::vector<Node> m_nodes{Node{}};
    std::unordered_map<std::uint64_t, int> m_edges; // (node, byte) → node, below the root
    int m_rootEdges[256] = {};                      // the root's, 0 where no token ends in that byte
};

} // namespace llm
