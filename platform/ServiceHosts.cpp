/*
 * Names, for each service, the settings key of its base address and the public address used when
 * that setting is unset or blank, and builds request URLs from them.
 */
#include "platform/ServiceHosts.h"

#include "platform/SettingsStore.h"

QString ServiceHosts::settingsKey(Service service)
{
    switch (service) {
    case Service::openAI: return QStringLiteral("openAIHost");
    case Service::anthropic: return QStringLiteral("anthropicHost");
    case Service::modelHub: return QStringLiteral("modelHubEndpoint");
    }
    return {};
}

QString ServiceHosts::defaultBase(Service service)
{
    switch (service) {
    case Service::openAI: return QStringLiteral("https://api.openai.com");
    case Service::anthropic: return QStringLiteral("https://api.anthropic.com");
    case Service::modelHub: return QStringLiteral("https://huggingface.co");
    }
    return {};
}

QUrl ServiceHosts::url(const SettingsStore& settings, Service service, const QString& path)
{
    QString base = settings.stringValue(settingsKey(service)).value_or(QString()).trimmed();
    if (base.isEmpty())
        base = defaultBase(service);
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + path);
}
