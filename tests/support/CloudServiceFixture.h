#pragma once

#include "library/KeyStore.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Settings of the test's own that point both cloud services at a local fake
// server, and a keyring of its own, where it stores the given keys (absent
// keys are deleted).
struct CloudServiceFixture {
    FakeApiServer server;
    PrivateSettingsStore settings;
    MemoryKeyring keyring;
    KeyStore keys{keyring};

    CloudServiceFixture()
    {
        for (const auto service : {ServiceHosts::Service::anthropic, ServiceHosts::Service::openAI})
            settings.setString(ServiceHosts::settingsKey(service), server.baseUrl());
    }

    void storeKeys(const std::optional<QString>& anthropic, const std::optional<QString>& openAI)
    {
        const auto apply = [this](const std::optional<QString>& key, const QString& account) {
            if (key)
                keys.write(*key, account);
            else
                keys.deleteKey(account);
        };
        apply(anthropic, KeyStore::anthropicAccount);
        apply(openAI, KeyStore::openAIAccount);
    }

    // An Anthropic reply whose one tool_use block carries `input`.
    static FakeApiServer::Reply anthropicTool(const QByteArray& input)
    {
        return FakeApiServer::Reply::json(
            200, R"({"content":[{"type":"text","text":"Here."},{"type":"tool_use","name":"t","input":)" + input + "}]}");
    }

    // An OpenAI reply whose first choice's content is `content` (a JSON string literal or null).
    static FakeApiServer::Reply openAIContent(const QByteArray& content)
    {
        return FakeApiServer::Reply::json(200, R"({"choices":[{"message":{"role":"assistant","content":)" + content + "}}]}");
    }

    static QByteArray jsonString(const QByteArray& text)
    {
        const QByteArray wrapped = QJsonDocument(QJsonArray{QString::fromUtf8(text)}).toJson(QJsonDocument::Compact);
        return wrapped.mid(1, wrapped.size() - 2);
    }

    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().back().body).object(); }
};
