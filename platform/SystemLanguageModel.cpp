#include "platform/SystemLanguageModel.h"

#include "platform/UserFacingError.h"

namespace {

class NoSystemLanguageModel final : public SystemLanguageModel {
public:
    Availability availability() const override { return Availability::unsupportedSystem; }
    QCoro::Task<QJsonObject> respond(QString, QString, QJsonObject) override
    {
        throw UserFacingError(QStringLiteral("This system has no on-device language model."));
        co_return {};
    }
};

}  // namespace

SystemLanguageModel& SystemLanguageModel::standard()
{
    static NoSystemLanguageModel model;
    return model;
}
