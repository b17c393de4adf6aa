#pragma once

#include <QWidget>

#include <functional>

class KeyStore;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The onboarding's API key step: pick the provider, paste the key, and store it
// in the system keyring after a check of its form only (nothing goes over the
// network). Writes nothing but the keyring item; a failed write keeps the step
// and says so. Main thread; does not own the key store.
class CloudSetupStep : public QWidget {
    Q_OBJECT
public:
    enum class ApiProvider { anthropic, openAI };

    CloudSetupStep(KeyStore& keys, std::function<void()> onContinue, QWidget* parent = nullptr);

    static QString displayName(ApiProvider provider);
    static QString keyPrefix(ApiProvider provider);
    // The message for a key that does not start with the provider's prefix, or nothing.
    static QString formProblem(ApiProvider provider, const QString& trimmedKey);

    void setProvider(ApiProvider provider);
    QLineEdit* field() const { return m_field; }
    QString error() const;
    void saveKey();
    void continueWithoutKey();

private:
    void showError(const QString& text);

    KeyStore& m_keys;
    std::function<void()> m_onContinue;
    ApiProvider m_provider = ApiProvider::anthropic;
    QComboBox* m_providerPicker = nullptr;
    QLineEdit* m_field = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_save = nullptr;
};
