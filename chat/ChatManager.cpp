#include "chat/ChatManager.h"

ChatManager::ChatManager(QObject* parent) : QObject(parent) {}
