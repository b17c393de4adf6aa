#pragma once

#include <QString>
#include <QUrl>

class SettingsStore;

// Where the online services live. Each base address is a setting (so a company
// proxy or a test server can stand in), with the public service as default.
namespace ServiceHosts {
enum class Service { openAI, anthropic, modelHub };

// The settings key holding the service's base address.
QString settingsKey(Service service);
QString defaultBase(Service service);
// The stored base (or the default) with `path` appended, e.g. "/v1/messages".
QUrl url(const SettingsStore& settings, Service service, const QString& path);
}
