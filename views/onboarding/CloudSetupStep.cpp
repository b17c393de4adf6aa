#include "views/onboarding/CloudSetupStep.h"

#include "library/KeyStore.h"
#include "views/common/SymbolIcon.h"
#include "views/onboarding/OnboardingWidgets.h"
#include "views/settings/SettingsForm.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QString account(CloudSetupStep::ApiProvider provider)
{
    return provider == CloudSetupStep::ApiProvider::openAI ? KeyStore::openAIAccount : KeyStore::anthropicAccount;
}

QUrl keyPage(CloudSetupStep::ApiProvider provider)
{
    return provider == CloudSetupStep::ApiProvider::openAI
               ? QUrl(QStringLiteral("https://platform.openai.com/api-keys"))
               : QUrl(QStringLiteral("https://console.anthropic.com/settings/keys"));
}
}

QString CloudSetupStep::displayName(ApiProvider provider)
{
    return provider == ApiProvider::openAI ? tr("OpenAI GPT") : tr("Anthropic Claude");
}

QString CloudSetupStep::keyPrefix(ApiProvider provider)
{
    return provider == ApiProvider::openAI ? QStringLiteral("sk-") : QStringLiteral("sk-ant-");
}

QString CloudSetupStep::formProblem(ApiProvider provider, const QString& trimmedKey)
{
    if (trimmedKey.startsWith(keyPrefix(provider)))
        return {};
    return tr("That doesn't look like a valid %1 key. Anthropic keys start with %2; OpenAI keys start with %3.")
        .arg(displayName(provider), keyPrefix(ApiProvider::anthropic), keyPrefix(ApiProvider::openAI));
}

CloudSetupStep::CloudSetupStep(KeyStore& keys, std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), m_keys(keys), m_onContinue(std::move(onContinue))
{
    auto* layout = centredColumn(this, 20);
    layout->addWidget(heading(tr("Add your API key"), 20, this), 0, Qt::AlignHCenter);
    layout->addWidget(paragraph(tr("Your key stays in your system keyring. We never receive it."), TextStyle::subheadline,
                                TextEmphasis::secondary, this),
                      0, Qt::AlignHCenter);

    m_providerPicker = new QComboBox(this);
    m_providerPicker->addItem(displayName(ApiProvider::anthropic));
    m_providerPicker->addItem(displayName(ApiProvider::openAI));
    m_providerPicker->setAccessibleName(tr("Provider"));
    m_providerPicker->setMinimumWidth(240);
    connect(m_providerPicker, &QComboBox::activated, this,
            [this](int index) { m_provider = index == 1 ? ApiProvider::openAI : ApiProvider::anthropic; });
    layout->addWidget(m_providerPicker, 0, Qt::AlignHCenter);

    auto* block = new QWidget(this);
    block->setFixedWidth(480);
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* title = plainLabel(tr("API key"), TextStyle::subheadline, block);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titleRow->addWidget(title);
    titleRow->addStretch();
    auto* getOne = new QPushButton(tr("Get one →"), block);
    getOne->setFlat(true);
    getOne->setAutoDefault(false);
    getOne->setFont(styledFont(TextStyle::caption));
    connect(getOne, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(keyPage(m_provider)); });
    titleRow->addWidget(getOne);
    blockLayout->addLayout(titleRow);
    m_field = new QLineEdit(block);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(QStringLiteral("sk-… or sk-ant-…"));
    // Typed into at once; Return there presses the default button.
    setFocusProxy(m_field);
    blockLayout->addWidget(m_field);
    m_errorRow = new QWidget(block);
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    QLabel* warning = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 14, m_errorRow);
    errorLayout->addWidget(warning, 0, Qt::AlignTop);
    m_errorText = footnoteLabel({}, m_errorRow);
    errorLayout->addWidget(m_errorText, 1);
    m_errorRow->hide();
    blockLayout->addWidget(m_errorRow);
    layout->addWidget(block, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* later = new QPushButton(tr("I'll do this later"), this);
    later->setAutoDefault(false);
    later->setMinimumHeight(34);
    connect(later, &QPushButton::clicked, this, &CloudSetupStep::continueWithoutKey);
    buttons->addWidget(later);
    m_save = primaryButton(tr("Save && Continue"), this);
    m_save->setEnabled(false);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { m_save->setEnabled(!text.isEmpty()); });
    connect(m_save, &QPushButton::clicked, this, &CloudSetupStep::saveKey);
    buttons->addWidget(m_save);
    auto* buttonRow = new QWidget(this);
    buttonRow->setLayout(buttons);
    buttonRow->setFixedWidth(480);
    layout->addWidget(buttonRow, 0, Qt::AlignHCenter);
}

void CloudSetupStep::setProvider(ApiProvider provider)
{
    m_provider = provider;
    m_providerPicker->setCurrentIndex(provider == ApiProvider::openAI ? 1 : 0);
}

QString CloudSetupStep::error() const
{
    return m_errorRow->isHidden() ? QString() : m_errorText->text();
}

void CloudSetupStep::saveKey()
{
    showError({});
    const QString key = m_field->text().trimmed();
    if (const QString problem = formProblem(m_provider, key); !problem.isEmpty()) {
        showError(problem);
        return;
    }
    if (!m_keys.write(key, account(m_provider))) {
        // Without a keyring service another try cannot help.
        showError(m_keys.keyringAvailable() ? tr("Couldn't save the key to the system keyring. Try again — your "
                                                    "desktop may have asked for your password.")
                                               : KeyStore::keyringMissingText());
        return;
    }
    m_keys.refresh();
    m_onContinue();
}

void CloudSetupStep::continueWithoutKey()
{
    m_onContinue();
}

void CloudSetupStep::showError(const QString& text)
{
    m_errorText->setText(text);
    m_errorRow->setVisible(!text.isEmpty());
}
