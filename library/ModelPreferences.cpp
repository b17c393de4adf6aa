/*
 * Builds the preferences over a store held by reference, and writes a screen-cast grant's two
 * settings before one changed().
 */
#include "library/ModelPreferences.h"

ModelPreferences::ModelPreferences(SettingsStore& store, QObject* parent)
    : QObject(parent), m_store(store)
{
}

void ModelPreferences::setScreenCastGrant(const QString& restoreToken, QSize screenSize)
{
    write(Setting::screenCastRestoreToken, restoreToken);
    write(Setting::screenCastScreenSize, screenSize);
    emit changed();
}
