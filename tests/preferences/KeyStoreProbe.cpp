// Runs one key-store operation in a process of its own, so a test can give it an
// environment without a secret service. Prints "absent", "key:<text>", "true" or "false".
#include "library/KeyStore.h"
#include "platform/DesktopKeyring.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const QString& operation = arguments[1];
    const QString& account = arguments[2];
    DesktopKeyring keyring(QStringLiteral("com.mirvel.test"));
    KeyStore keys(keyring);
    QString result;
    if (operation == u"read") {
        const std::optional<QString> key = keys.read(account);
        result = key ? QStringLiteral("key:") + *key : QStringLiteral("absent");
    } else if (operation == u"write" && arguments.size() == 4) {
        result = keys.write(arguments[3], account) ? QStringLiteral("true") : QStringLiteral("false");
    } else if (operation == u"delete") {
        result = keys.deleteKey(account) ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        return 2;
    }
    std::fputs(result.toUtf8().constData(), stdout);
    return 0;
}
