#pragma once

#include <QByteArray>
#include <QString>

// What a cloud service's refusal says, to follow "… API error (HTTP <status>): ":
// the service's own message when the body is its JSON error reply
// ({"error": {"message": "…"}} as OpenAI and Anthropic send it, or
// {"error": "…"}), else the body as text, or nothing when it is not UTF-8.
// A refused key (401, 403) adds where to check it. Any thread.
QString serviceErrorDetail(int status, const QByteArray& body);
