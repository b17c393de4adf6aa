#include "views/settings/KeyBlock.h"

#include "library/KeyStore.h"
#include "views/common/TextStyle.h"
#include "views/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

KeyBlock::KeyBlock(KeyStore& keys, QString account, const QString& placeholder, QWidget* parent)
    : QWidget(parent), m_keys(keys), m_account(std::move(account))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(placeholder);
    // An absent or unreadable key loads as an empty field.
    m_field->setText(m_keys.read(m_account).value_or(QString()));
    layout->addWidget(m_field);

    auto* buttons = new QHBoxLayout;
    //: Stores the typed API key in the system keyring
    m_save = new QPushButton(tr("Save"), this);
    m_save->setDefault(true);
    //: Removes the API key from the system keyring
    m_clear = new QPushButton(tr("Clear"), this);
    m_clear->setAutoDefault(false);
    m_feedback = footnoteLabel({}, this);
    m_feedback->setWordWrap(false);
    buttons->addWidget(m_save);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_feedback, 1);
    layout->addLayout(buttons);

    m_save->setEnabled(hasKeyText(m_field->text()));
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { m_save->setEnabled(hasKeyText(text)); });
    connect(m_save, &QPushButton::clicked, this, &KeyBlock::save);
    connect(m_clear, &QPushButton::clicked, this, &KeyBlock::clear);
}

KeyBlock::~KeyBlock()
{
    // Drops the key's text (and the line edit's undo copy) before the widget goes.
    m_field->clear();
}

QString KeyBlock::feedback() const
{
    return m_feedback->text();
}

bool KeyBlock::hasKeyText(const QString& text)
{
    for (QChar c : text) {
        if (c != u'\t' && c.category() != QChar::Separator_Space)
            return true;
    }
    return false;
}

QString KeyBlock::storedForm(const QString& text)
{
    return text.trimmed();
}

void KeyBlock::save()
{
    const QString key = storedForm(m_field->text());
    if (key.isEmpty())
        return;
    if (!m_keys.write(key, m_account)) {
        //: Outcome of saving an API key
        showFeedback(m_keys.keyringAvailable() ? tr("Failed to save.") : KeyStore::keyringMissingText());
        return;
    }
    m_keys.refresh();
    //: Outcome of saving an API key
    showFeedback(tr("Saved."));
}

void KeyBlock::clear()
{
    if (!m_keys.clearKey(m_account)) {
        //: Outcome of clearing an API key when the keyring refused
        showFeedback(tr("Couldn't remove the key; it is still stored in the system keyring."));
        return;
    }
    m_keys.refresh();
    m_field->clear();
    //: Outcome of clearing an API key
    showFeedback(tr("Cleared."));
}

void KeyBlock::showFeedback(const QString& text)
{
    m_feedback->setText(text);
}
