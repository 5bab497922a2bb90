#pragma once

#include "states/llm_settings_state.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quillora {

class ScaledSlider;
class ToggleSwitch;

// "Настройки LLM": the language model provider, connection and generation settings, the two
// system prompts and the saved presets. Pushed over another screen; pops itself with the
// result true after a save, and with nothing when left by the back arrow.
class LLMSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit LLMSettingsScreen(QWidget *parent = nullptr);

    const LLMSettingsState &state() const { return m_state; }
    bool isLoading() const { return m_state.loading; }

Q_SIGNALS:
    // After the form was filled from the stored configuration and the presets were listed.
    void loaded();
    // After a preset operation finished and the list was redrawn.
    void presetsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> loadConfig();
    QCoro::Task<void> saveConfig();
    QCoro::Task<void> saveCurrentAsPreset();
    QCoro::Task<void> applyPreset(qsizetype index);
    QCoro::Task<void> renamePreset(qsizetype index);
    QCoro::Task<void> deletePreset(qsizetype index);
    QCoro::Task<std::optional<QString>> askName(QString objectName, QString title, QString text, QString hint,
                                                QString acceptLabel);
    QCoro::Task<bool> confirmDelete(QString name);
    // The preset flows take turns: false while another runs or when the index is stale.
    bool beginPresetChange(qsizetype index);
    // Ends a preset flow: the saved list as the changed copy holds it, then the failure.
    void endPresetChange(const std::shared_ptr<LLMSettingsState> &changed, const std::optional<QString> &failure,
                         const QString &failurePrefix);
    // A change of the preset list, made on the state it is given; empty when the user chose
    // not to change anything.
    using PresetChange = std::function<QCoro::Task<void>(LLMSettingsState &)>;
    // Runs the change, if any, and ends the flow with its outcome.
    QCoro::Task<void> runPresetChange(PresetChange change, QString failurePrefix);

    void loadPreset(LLMProvider provider);
    void showForm();
    void showPromptEditor();
    void showSwitchTexts();
    void showSliderTexts();
    void showPresets();
    QWidget *buildProviderCard();
    QWidget *buildConnectionCard();
    QWidget *buildGenerationCard();
    QWidget *buildPresetsCard();
    QWidget *buildInfoCard();
    QWidget *buildProviderInfo(const QString &title, const QString &text);

    LLMSettingsState m_state;
    bool m_working = false;

    QToolButton *m_saveAction = nullptr;
    QStackedWidget *m_body = nullptr;
    QComboBox *m_provider = nullptr;
    QLineEdit *m_apiUrl = nullptr;
    QLineEdit *m_apiKey = nullptr;
    QLineEdit *m_model = nullptr;
    QLabel *m_temperatureLabel = nullptr;
    ScaledSlider *m_temperature = nullptr;
    QLineEdit *m_maxTokens = nullptr;
    QLabel *m_timeoutLabel = nullptr;
    ScaledSlider *m_timeout = nullptr;
    ToggleSwitch *m_singleUser = nullptr;
    QLabel *m_singleUserSubtitle = nullptr;
    ToggleSwitch *m_shortPrompt = nullptr;
    QLabel *m_shortPromptSubtitle = nullptr;
    QLabel *m_editing = nullptr;
    QPlainTextEdit *m_prompt = nullptr;
    QPushButton *m_addPreset = nullptr;
    QVBoxLayout *m_presetRows = nullptr;
    QPushButton *m_saveButton = nullptr;
};

} // namespace quillora
