#include "app/MirvelApp.h"

MirvelApp::MirvelApp(QObject* parent) : QObject(parent) {}

void MirvelApp::show() {}
