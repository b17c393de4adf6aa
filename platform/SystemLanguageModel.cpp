/*
 * Supplies the standard model for Linux. Its availability is always unsupportedSystem, and both
 * requests fail with a SystemLanguageModelError of kind other.
 */
#include "platform/SystemLanguageModel.h"

namespace {

class NoSystemLanguageModel final : public SystemLanguageModel {
public:
    Availability availability() const override { return Availability::unsupportedSystem; }
    QCoro::Task<QJsonObject> respond(QString, QString, QJsonObject) override
    {
        // The co_return makes this a coroutine, so the exception is kept in the task and rethrown
        // where it is awaited.
        throw unavailable();
        co_return {};
    }
    QCoro::Task<QString> respondText(QString, QString) override
    {
        throw unavailable();
        co_return {};
    }

private:
    static SystemLanguageModelError unavailable()
    {
        return {SystemLanguageModelError::Kind::other, QStringLiteral("This system has no on-device language model.")};
    }
};

}  // namespace

std::unique_ptr<SystemLanguageModel> SystemLanguageModel::ofThisSystem()
{
    return std::make_unique<NoSystemLanguageModel>();
}
