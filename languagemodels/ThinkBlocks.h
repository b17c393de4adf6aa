#pragma once

#include <QString>

// A Qwen3 reply without its reasoning: every complete "<think>…</think>" block
// and an unterminated trailing one removed, then trimmed. Any thread.
QString stripThinkBlocks(const QString& reply);
