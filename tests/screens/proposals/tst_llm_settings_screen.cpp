#include "models/json_codec.h"
#include "models/value.h"
#include "platform/credential_store.h"
#include "platform/settings_store.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/common/toggle_switch.h"
#include "screens/proposals/llm_settings_screen.h"
#include "services/model/llm_prompts.h"
#include "services/model/llm_service.h"
#include "test_support.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace quillora;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// QTest::keyClicks aborts on Cyrillic text in Qt 6.4: key events that carry the text instead.
void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

void clearField(QWidget *widget)
{
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
}

RecordMap storedConfig()
{
    return JsonCodec::parse(SettingsStore::getString(LLMService::configSettingKey()).value_or(QString()).toUtf8())
        .toMap();
}

std::optional<QString> secret(const QString &name)
{
    return TestSupport::storedKey(name);
}

QString storedText(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    return value && value->isString() ? value->toString() : QString();
}

} // namespace

class TestLLMSettingsScreen : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator = nullptr;
    QPointer<LLMSettingsScreen> m_screen;
    std::optional<QVariant> m_result;

    template <typename T>
    T *child(const QString &name) const
    {
        T *found = m_screen->findChild<T *>(name);
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }

    QDialog *openDialog(const QString &name) const
    {
        for (QDialog *dialog : m_screen->findChildren<QDialog *>(name)) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    bool open()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        auto *layout = new QVBoxLayout(m_window.get());
        m_navigator = new Navigator(m_window.get());
        layout->addWidget(m_navigator);
        m_navigator->setRoot(new QWidget);
        m_result.reset();
        m_screen = new LLMSettingsScreen;
        m_navigator->push(m_screen, [this](const QVariant &result) { m_result = result; });
        m_window->show();
        return QTest::qWaitFor([this] { return m_screen && !m_screen->isLoading(); }, 10000);
    }

    void chooseProvider(const QString &label)
    {
        auto *box = child<QComboBox>(u"providerBox"_s);
        const int index = box->findText(label);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    void save()
    {
        child<QPushButton>(u"saveButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_result.has_value(), 10000);
    }

    QStringList presetTitles() const
    {
        QStringList titles;
        for (QWidget *row : m_screen->findChildren<QWidget *>(u"presetRow"_s)) {
            if (row->isVisibleTo(m_screen))
                titles << row->findChild<QLabel *>(u"presetTitle"_s)->text();
        }
        return titles;
    }

    bool noPresetsShown() const
    {
        for (QLabel *label : m_screen->findChildren<QLabel *>(u"noPresetsLabel"_s)) {
            if (label->isVisibleTo(m_screen))
                return true;
        }
        return false;
    }

    QWidget *presetRow(int index) const
    {
        for (QWidget *row : m_screen->findChildren<QWidget *>(u"presetRow"_s)) {
            if (row->isVisibleTo(m_screen) && row->property("presetIndex").toInt() == index)
                return row;
        }
        return nullptr;
    }

    void triggerMenu(int index, const QString &text)
    {
        QWidget *row = presetRow(index);
        QVERIFY(row);
        auto *menu = row->findChild<QMenu *>(u"presetMenu"_s);
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                action->trigger();
                return;
            }
        }
        QFAIL("no such menu entry");
    }

    void answerDialog(const QString &name, const std::optional<QString> &text, bool accept)
    {
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(name) != nullptr, 10000);
        QDialog *dialog = openDialog(name);
        if (text) {
            auto *field = dialog->findChild<QLineEdit *>(u"nameField"_s);
            field->selectAll();
            field->del();
            typeText(field, *text);
        }
        dialog->findChild<QPushButton *>(accept ? u"acceptButton"_s : u"cancelButton"_s)->click();
    }

    QString lastMessage() const
    {
        MessageBar *bar = MessageBar::find(m_window.get());
        return bar ? bar->current().text : QString();
    }

private Q_SLOTS:
    void init()
    {
        CredentialStore::setTimeout(std::chrono::seconds(10));
        SettingsStore::remove(LLMService::configSettingKey());
        SettingsStore::remove(LLMService::savedModelsSettingKey());
        TestSupport::await(CredentialStore::removeSecret(LLMService::configKeyEntry()));
    }

    void cleanup()
    {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void opensWithTheDeepSeekPresetAndBuiltInPrompts_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("nothing stored") << std::optional<QString>();
        QTest::newRow("unreadable") << std::optional<QString>(u"{\"provider\":"_s);
        QTest::newRow("wrong kind") << std::optional<QString>(u"{\"provider\":\"LLMProvider.openai\",\"maxTokens\":\"1\"}"_s);
    }
    void opensWithTheDeepSeekPresetAndBuiltInPrompts()
    {
        QFETCH(std::optional<QString>, stored);
        if (stored)
            SettingsStore::setString(LLMService::configSettingKey(), *stored);
        QVERIFY(open());
        QCOMPARE(child<QComboBox>(u"providerBox"_s)->currentText(), u"DeepSeek API"_s);
        QCOMPARE(child<QLineEdit>(u"apiUrlField"_s)->text(), LLMConfig::deepseekDefault().apiUrl);
        QCOMPARE(child<QLineEdit>(u"apiKeyField"_s)->text(), QString());
        QCOMPARE(child<QLineEdit>(u"apiKeyField"_s)->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(u"modelField"_s)->text(), u"deepseek-chat"_s);
        QCOMPARE(child<QLineEdit>(u"maxTokensField"_s)->text(), u"4096"_s);
        QCOMPARE(child<QLabel>(u"temperatureLabel"_s)->text(), u"Temperature: 0.70"_s);
        QCOMPARE(child<QLabel>(u"timeoutLabel"_s)->text(), u"Таймаут запроса: 120 секунд"_s);
        QCOMPARE(child<QLabel>(u"editingLabel"_s)->text(), u"Редактируется: ДЛИННЫЙ промпт"_s);
        QCOMPARE(child<QPlainTextEdit>(u"promptEditor"_s)->toPlainText(), LLMPrompts::builtInLongSystemPrompt());
        QVERIFY(noPresetsShown());
        QVERIFY(child<QToolButton>(u"saveAction"_s)->isVisibleTo(m_screen));

        // Saving what was shown stores no prompt the user did not type.
        save();
        QCOMPARE(*m_result, QVariant(true));
        const RecordMap config = storedConfig();
        QVERIFY(config.value(u"customShortPrompt"_s).isNull());
        QVERIFY(config.value(u"customLongPrompt"_s).isNull());
        QCOMPARE(storedText(config, u"provider"_s), u"LLMProvider.deepseek"_s);
    }

    // The form then shows a preset in place of the real configuration: saving it would
    // overwrite the configuration and its key with what the user never chose.
    void unreadableKeyringRefusesToSaveOverTheConfiguration()
    {
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiKey = u"sk-real-keep"_s;
        config.customLongPrompt = u"Мой промпт"_s;
        TestSupport::await(LLMService::saveConfig(config));
        const QString storedBefore = SettingsStore::getString(LLMService::configSettingKey()).value_or(QString());

        CredentialStore::setTimeout(std::chrono::milliseconds(0));
        const bool opened = open();
        CredentialStore::setTimeout(std::chrono::seconds(10));
        QVERIFY(opened);
        QCOMPARE(child<QComboBox>(u"providerBox"_s)->currentText(), u"DeepSeek API"_s);
        QCOMPARE(child<QPlainTextEdit>(u"promptEditor"_s)->toPlainText(), LLMPrompts::builtInLongSystemPrompt());

        child<QPushButton>(u"saveButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(lastMessage().startsWith(u"Ошибка сохранения: "_s), 10000);
        QCOMPARE(MessageBar::find(m_window.get())->current().kind, MessageBar::Kind::Error);
        QVERIFY(!m_result.has_value());
        QCOMPARE(SettingsStore::getString(LLMService::configSettingKey()).value_or(QString()), storedBefore);
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(config.apiKey));
    }

    void opensWithTheStoredConfiguration()
    {
        LLMConfig config = LLMConfig::anthropicDefault();
        config.apiKey = u"sk-ant-stored"_s;
        config.temperature = 1.2;
        config.timeoutSeconds = 300;
        config.useShortPrompt = true;
        config.customShortPrompt = u"Свой короткий"_s;
        TestSupport::await(LLMService::saveConfig(config));
        QVERIFY(open());
        QCOMPARE(child<QComboBox>(u"providerBox"_s)->currentText(), u"Anthropic Claude"_s);
        QCOMPARE(child<QLineEdit>(u"apiKeyField"_s)->text(), u"sk-ant-stored"_s);
        QCOMPARE(child<QLineEdit>(u"apiKeyField"_s)->displayText().contains(u"sk-ant"_s), false);
        QCOMPARE(child<QLabel>(u"temperatureLabel"_s)->text(), u"Temperature: 1.20"_s);
        QCOMPARE(child<QSlider>(u"timeoutSlider"_s)->value(), 8);
        QCOMPARE(child<QLabel>(u"editingLabel"_s)->text(), u"Редактируется: КОРОТКИЙ промпт"_s);
        QCOMPARE(child<QPlainTextEdit>(u"promptEditor"_s)->toPlainText(), u"Свой короткий"_s);
        QVERIFY(child<ToggleSwitch>(u"shortPromptSwitch"_s)->isChecked());
    }

    void providerSwitch()
    {
        QVERIFY(open());
        auto *key = child<QLineEdit>(u"apiKeyField"_s);
        auto *maxTokens = child<QLineEdit>(u"maxTokensField"_s);
        auto *prompt = child<QPlainTextEdit>(u"promptEditor"_s);
        typeText(key, u"sk-typed"_s);
        clearField(maxTokens);
        typeText(maxTokens, u"2000"_s);
        child<ToggleSwitch>(u"singleUserSwitch"_s)->click();
        prompt->moveCursor(QTextCursor::End);
        typeText(prompt, u" Дополнение."_s);
        const QString editedPrompt = prompt->toPlainText();

        chooseProvider(u"OpenAI"_s);
        QCOMPARE(child<QLineEdit>(u"apiUrlField"_s)->text(), LLMConfig::openaiDefault().apiUrl);
        QCOMPARE(key->text(), QString());
        QCOMPARE(child<QLineEdit>(u"modelField"_s)->text(), u"gpt-4"_s);
        QCOMPARE(maxTokens->text(), u"4096"_s);
        QVERIFY(!child<ToggleSwitch>(u"singleUserSwitch"_s)->isChecked());
        QCOMPARE(prompt->toPlainText(), editedPrompt);

        chooseProvider(u"LM Studio (локально)"_s);
        QCOMPARE(key->text(), u"not-needed"_s);

        // No preset: the form stays as it is.
        typeText(child<QLineEdit>(u"modelField"_s), u"-q4"_s);
        chooseProvider(u"Пользовательский"_s);
        QCOMPARE(child<QLineEdit>(u"modelField"_s)->text(), u"local-model-q4"_s);
        QCOMPARE(key->text(), u"not-needed"_s);
        save();
        const RecordMap config = storedConfig();
        QCOMPARE(storedText(config, u"provider"_s), u"LLMProvider.custom"_s);
        QCOMPARE(storedText(config, u"model"_s), u"local-model-q4"_s);
        QCOMPARE(storedText(config, u"customLongPrompt"_s), editedPrompt);
        QCOMPARE(storedText(config, u"apiKey"_s), QString());
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(u"not-needed"_s));
    }

    void maxTokensField()
    {
        QVERIFY(open());
        auto *maxTokens = child<QLineEdit>(u"maxTokensField"_s);
        clearField(maxTokens);
        typeText(maxTokens, u"300x"_s);
        QCOMPARE(m_screen->state().maxTokens, 300);
        clearField(maxTokens);
        QCOMPARE(m_screen->state().maxTokens, 300);
        typeText(maxTokens, u"2000"_s);
        QCOMPARE(m_screen->state().maxTokens, 2000);
        child<QPushButton>(u"loadPresetButton"_s)->click();
        QCOMPARE(maxTokens->text(), u"4096"_s);
        clearField(maxTokens);
        typeText(maxTokens, u"1500"_s);
        typeText(maxTokens, u"ы"_s);
        save();
        QCOMPARE(storedConfig().value(u"maxTokens"_s), Value(qint64(1500)));
    }

    void sliders()
    {
        QVERIFY(open());
        auto *temperature = child<QSlider>(u"temperatureSlider"_s);
        QList<double> temperatures;
        for (int value = temperature->minimum(); value <= temperature->maximum(); ++value) {
            temperature->setValue(value);
            temperatures << m_screen->state().temperature;
        }
        QCOMPARE(temperatures.size(), 21);
        QCOMPARE(temperatures.first(), 0.0);
        QCOMPARE(temperatures.last(), 2.0);
        temperature->setValue(13);
        QCOMPARE(child<QLabel>(u"temperatureLabel"_s)->text(), u"Temperature: 1.30"_s);

        auto *timeout = child<QSlider>(u"timeoutSlider"_s);
        QList<qint64> seconds;
        for (int value = timeout->minimum(); value <= timeout->maximum(); ++value) {
            timeout->setValue(value);
            seconds << m_screen->state().timeoutSeconds;
        }
        QList<qint64> expected;
        for (qint64 s = 60; s <= 600; s += 30)
            expected << s;
        QCOMPARE(seconds, expected);
        timeout->setValue(6);
        QCOMPARE(child<QLabel>(u"timeoutLabel"_s)->text(), u"Таймаут запроса: 240 секунд"_s);
        save();
        QCOMPARE(storedConfig().value(u"timeoutSeconds"_s), Value(qint64(240)));
        QCOMPARE(storedConfig().value(u"temperature"_s).toDouble(), 1.3);
    }

    // Assistive technology reads and sets the sliders in the units their labels speak.
    void slidersSpeakTheirUnits()
    {
        QVERIFY(open());
        QAccessibleInterface *temperature = QAccessible::queryAccessibleInterface(child<QSlider>(u"temperatureSlider"_s));
        QVERIFY(temperature && temperature->valueInterface());
        QAccessibleValueInterface *value = temperature->valueInterface();
        QCOMPARE(value->currentValue().toDouble(), 0.7);
        QCOMPARE(value->minimumValue().toDouble(), 0.0);
        QCOMPARE(value->maximumValue().toDouble(), 2.0);
        QCOMPARE(value->minimumStepSize().toDouble(), 0.1);
        QCOMPARE(temperature->text(QAccessible::Value), u"0.70"_s);
        value->setCurrentValue(1.3);
        QCOMPARE(child<QLabel>(u"temperatureLabel"_s)->text(), u"Temperature: 1.30"_s);
        QCOMPARE(m_screen->state().temperature, 1.3);

        QAccessibleInterface *timeout = QAccessible::queryAccessibleInterface(child<QSlider>(u"timeoutSlider"_s));
        QVERIFY(timeout && timeout->valueInterface());
        value = timeout->valueInterface();
        QCOMPARE(value->currentValue().toDouble(), 120.0);
        QCOMPARE(value->minimumValue().toDouble(), 60.0);
        QCOMPARE(value->maximumValue().toDouble(), 600.0);
        QCOMPARE(value->minimumStepSize().toDouble(), 30.0);
        QCOMPARE(timeout->text(QAccessible::Value), u"120"_s);
        value->setCurrentValue(300);
        QCOMPARE(child<QLabel>(u"timeoutLabel"_s)->text(), u"Таймаут запроса: 300 секунд"_s);
        QCOMPARE(m_screen->state().timeoutSeconds, 300);
    }

    void twoPromptEditors()
    {
        QVERIFY(open());
        auto *prompt = child<QPlainTextEdit>(u"promptEditor"_s);
        auto *shortSwitch = child<ToggleSwitch>(u"shortPromptSwitch"_s);
        prompt->moveCursor(QTextCursor::End);
        typeText(prompt, u"!"_s);
        const QString editedLong = LLMPrompts::builtInLongSystemPrompt() + u"!"_s;
        QCOMPARE(prompt->toPlainText(), editedLong);

        shortSwitch->click();
        QCOMPARE(child<QLabel>(u"editingLabel"_s)->text(), u"Редактируется: КОРОТКИЙ промпт"_s);
        QCOMPARE(prompt->toPlainText(), LLMPrompts::builtInShortSystemPrompt());
        clearField(prompt);
        typeText(prompt, u"Кратко"_s);
        shortSwitch->click();
        QCOMPARE(prompt->toPlainText(), editedLong);
        shortSwitch->click();
        QCOMPARE(prompt->toPlainText(), u"Кратко"_s);
        save();
        const RecordMap config = storedConfig();
        QCOMPARE(storedText(config, u"customShortPrompt"_s), u"Кратко"_s);
        QCOMPARE(storedText(config, u"customLongPrompt"_s), editedLong);
        QCOMPARE(config.value(u"useShortPrompt"_s), Value(true));
    }

    void clearedEditorStoresAnEmptyPrompt()
    {
        QVERIFY(open());
        clearField(child<QPlainTextEdit>(u"promptEditor"_s));
        save();
        const RecordMap config = storedConfig();
        const Value *stored = config.find(u"customLongPrompt"_s);
        QVERIFY(stored && stored->isString());
        QCOMPARE(stored->toString(), QString());
        QVERIFY(config.value(u"customShortPrompt"_s).isNull());
    }

    void resetToBuiltIn()
    {
        LLMConfig config = LLMConfig::deepseekDefault();
        config.customLongPrompt = u"Старый свой"_s;
        config.customShortPrompt = u"Короткий свой"_s;
        TestSupport::await(LLMService::saveConfig(config));
        QVERIFY(open());
        auto *prompt = child<QPlainTextEdit>(u"promptEditor"_s);
        QCOMPARE(prompt->toPlainText(), u"Старый свой"_s);
        child<QPushButton>(u"resetPromptButton"_s)->click();
        QCOMPARE(prompt->toPlainText(), LLMPrompts::builtInLongSystemPrompt());
        QCOMPARE(lastMessage(), u"Промпт сброшен к значению по умолчанию"_s);
        save();
        QVERIFY(storedConfig().value(u"customLongPrompt"_s).isNull());
        QCOMPARE(storedText(storedConfig(), u"customShortPrompt"_s), u"Короткий свой"_s);
    }

    void saveStoresTheFormAndCloses()
    {
        QVERIFY(open());
        clearField(child<QLineEdit>(u"apiUrlField"_s));
        typeText(child<QLineEdit>(u"apiUrlField"_s), u" https://llm.internal.example/v1/chat/completions"_s);
        typeText(child<QLineEdit>(u"apiKeyField"_s), u"sk-screen-секрет"_s);
        child<QToolButton>(u"saveAction"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_result.has_value(), 10000);
        QCOMPARE(*m_result, QVariant(true));
        QCOMPARE(lastMessage(), u"Настройки сохранены"_s);
        QCOMPARE(MessageBar::find(m_window.get())->current().kind, MessageBar::Kind::Success);
        const RecordMap config = storedConfig();
        QCOMPARE(storedText(config, u"apiUrl"_s), u" https://llm.internal.example/v1/chat/completions"_s);
        QCOMPARE(storedText(config, u"apiKey"_s), QString());
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(u"sk-screen-секрет"_s));
        QVERIFY(!TestSupport::readFile(SettingsStore::fileName()).contains("sk-screen"));
    }

    void valuesSetWithoutTypingAreSaved()
    {
        // As a screen reader or automation sets them: no key press, only the new text.
        QVERIFY(open());
        chooseProvider(u"OpenAI"_s);
        child<QLineEdit>(u"apiUrlField"_s)->setText(u"https://gateway.example/v1/chat/completions"_s);
        child<QLineEdit>(u"modelField"_s)->setText(u"gpt-4o-mini"_s);
        child<QLineEdit>(u"apiKeyField"_s)->setText(u"sk-set-by-at"_s);
        child<QLineEdit>(u"maxTokensField"_s)->setText(u"1234"_s);
        save();
        const RecordMap config = storedConfig();
        QCOMPARE(storedText(config, u"provider"_s), u"LLMProvider.openai"_s);
        QCOMPARE(storedText(config, u"apiUrl"_s), u"https://gateway.example/v1/chat/completions"_s);
        QCOMPARE(storedText(config, u"model"_s), u"gpt-4o-mini"_s);
        QCOMPARE(config.value(u"maxTokens"_s), Value(qint64(1234)));
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(u"sk-set-by-at"_s));
    }

    void everyControlHasAnAccessibleName()
    {
        TestSupport::await(LLMService::saveConfig(LLMConfig::deepseekDefault()));
        TestSupport::await(LLMService::addCurrentConfigToSaved(u"Рабочая"_s));
        QVERIFY(open());
        QVERIFY(presetRow(0));
        QStringList unnamed;
        for (QWidget *widget : m_screen->findChildren<QWidget *>()) {
            const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
                                 || qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSlider *>(widget)
                                 || qobject_cast<QPlainTextEdit *>(widget) || qobject_cast<ToggleSwitch *>(widget);
            if (!control || !widget->isVisibleTo(m_screen) || qobject_cast<QScrollBar *>(widget))
                continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QString::fromLatin1(widget->metaObject()->className()) + u" "_s + widget->objectName();
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        auto *more = presetRow(0)->findChild<QToolButton *>(u"presetMenuButton"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(more)->text(QAccessible::Name), u"Действия с «Рабочая»"_s);
    }

    void looksAsTheScreenSays()
    {
        // Measured with the application's own style sheet, which sets the fields' font and padding.
        qApp->setStyleSheet(Theme::styleSheet());
        const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        TestSupport::await(LLMService::saveConfig(LLMConfig::deepseekDefault()));
        TestSupport::await(LLMService::addCurrentConfigToSaved(u"Рабочая"_s));
        QVERIFY(open());

        auto *prompt = child<QPlainTextEdit>(u"promptEditor"_s);
        const int lineSpacing = prompt->fontMetrics().lineSpacing();
        const int textHeight = prompt->viewport()->height() - int(2 * prompt->document()->documentMargin());
        QVERIFY2(textHeight >= 10 * lineSpacing && textHeight < 11 * lineSpacing,
                 qPrintable(u"%1 px for lines of %2 px"_s.arg(textHeight).arg(lineSpacing)));

        // The provider icons stay visible on the highlighted entry (the DeepSeek blue is the
        // highlight's own colour).
        auto *provider = child<QComboBox>(u"providerBox"_s);
        const QColor highlight = provider->view()->palette().color(QPalette::Highlight);
        for (const QIcon::Mode mode : {QIcon::Selected, QIcon::Active}) {
            const QImage icon = provider->itemIcon(0).pixmap(24, mode).toImage();
            int visible = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor pixel = icon.pixelColor(x, y);
                    const int distance = std::abs(pixel.red() - highlight.red()) + std::abs(pixel.green() - highlight.green())
                                         + std::abs(pixel.blue() - highlight.blue());
                    visible += pixel.alpha() > 128 && distance > 200;
                }
            QVERIFY2(visible > 20, qPrintable(u"icon mode %1"_s.arg(int(mode))));
        }

        // "Удалить" is written in red, "Переименовать" is not.
        auto *menu = presetRow(0)->findChild<QMenu *>(u"presetMenu"_s);
        menu->popup(m_screen->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage shown = menu->grab().toImage();
        const auto redTextPixels = [&](QAction *action) {
            const QRect entry = menu->actionGeometry(action);
            int red = 0;
            // Right of the icon column: the entry's text only.
            for (int y = entry.top(); y <= entry.bottom(); ++y)
                for (int x = entry.left() + 40; x <= entry.right(); ++x) {
                    const QColor pixel = shown.pixelColor(x * shown.width() / menu->width(), y * shown.height() / menu->height());
                    red += pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110;
                }
            return red;
        };
        QCOMPARE(redTextPixels(menu->actions().at(0)), 0);
        QVERIFY(redTextPixels(menu->actions().at(1)) > 10);
        menu->hide();

        // The name dialogs are wide enough for their hint and the name.
        child<QPushButton>(u"addPresetButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(u"presetNameDialog"_s) != nullptr, 10000);
        auto *field = openDialog(u"presetNameDialog"_s)->findChild<QLineEdit *>(u"nameField"_s);
        QVERIFY(QTest::qWaitForWindowExposed(field->window()));
        QVERIFY(!field->placeholderText().isEmpty());
        QVERIFY2(field->contentsRect().width() > field->fontMetrics().horizontalAdvance(field->placeholderText()) + 8,
                 qPrintable(u"%1 px for the hint"_s.arg(field->contentsRect().width())));
        answerDialog(u"presetNameDialog"_s, std::nullopt, false);
    }

    void settingsFileThatCannotBeWrittenIsAnError()
    {
        QVERIFY(open());
        child<QLineEdit>(u"modelField"_s)->setText(u"deepseek-reasoner"_s);
        {
            TestSupport::UnwritableSettingsFile unwritable;
            child<QPushButton>(u"saveButton"_s)->click();
            QTRY_VERIFY_WITH_TIMEOUT(lastMessage().startsWith(u"Ошибка сохранения: "_s), 10000);
            QVERIFY2(lastMessage().contains(SettingsStore::fileName()), qPrintable(lastMessage()));
            QCOMPARE(MessageBar::find(m_window.get())->current().kind, MessageBar::Kind::Error);
            // The screen stays, with what the user set, for a second try.
            QVERIFY(!m_result.has_value());
            QCOMPARE(m_screen->state().model, u"deepseek-reasoner"_s);

            QSignalSpy presetsChanged(m_screen.data(), &LLMSettingsScreen::presetsChanged);
            child<QPushButton>(u"addPresetButton"_s)->click();
            answerDialog(u"presetNameDialog"_s, u"Не сохранится"_s, true);
            QVERIFY(presetsChanged.wait(10000));
            QVERIFY(lastMessage().startsWith(u"Ошибка сохранения: "_s));
            QVERIFY(noPresetsShown());
        }
        save();
        QCOMPARE(storedText(storedConfig(), u"model"_s), u"deepseek-reasoner"_s);
    }

    void backArrowStoresNothing()
    {
        QVERIFY(open());
        typeText(child<QLineEdit>(u"modelField"_s), u"-x"_s);
        QVERIFY(Navigator::popScreen(m_screen));
        QVERIFY(m_result.has_value());
        QVERIFY(!m_result->isValid());
        QVERIFY(!SettingsStore::contains(LLMService::configSettingKey()));
    }

    void presetsAddApplyRenameDelete()
    {
        LLMConfig openai = LLMConfig::openaiDefault();
        openai.apiKey = u"sk-preset-openai"_s;
        TestSupport::await(LLMService::saveConfig(openai));
        QVERIFY(open());
        // Unsaved edits are not part of the preset.
        typeText(child<QLineEdit>(u"modelField"_s), u"-unsaved"_s);

        QSignalSpy changed(m_screen.data(), &LLMSettingsScreen::presetsChanged);
        child<QPushButton>(u"addPresetButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(u"presetNameDialog"_s) != nullptr, 10000);
        QDialog *nameDialog = openDialog(u"presetNameDialog"_s);
        QCOMPARE(nameDialog->windowTitle(), u"Название модели"_s);
        QCOMPARE(nameDialog->findChild<QLineEdit *>(u"nameField"_s)->text(), u"openai / gpt-4"_s);
        answerDialog(u"presetNameDialog"_s, std::nullopt, true);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
        QCOMPARE(presetTitles(), QStringList{u"openai / gpt-4"_s});
        QCOMPARE(presetRow(0)->findChild<QLabel *>(u"presetSubtitle"_s)->text(), u"openai | gpt-4"_s);
        QCOMPARE(presetRow(0)->findChild<QLabel *>(u"presetBadge"_s)->text(), u"O"_s);
        QCOMPARE(child<QLineEdit>(u"modelField"_s)->text(), u"gpt-4-unsaved"_s);

        const QList<RecordMap> saved = TestSupport::await(LLMService::loadSavedModels());
        QCOMPARE(saved.size(), 1);
        const QString entryName = LLMService::savedModelKeyEntry(storedText(saved[0], u"_savedAt"_s));
        QCOMPARE(secret(entryName), std::optional<QString>(u"sk-preset-openai"_s));
        QCOMPARE(storedText(saved[0], u"model"_s), u"gpt-4"_s);

        // A cancelled or empty name adds nothing.
        child<QPushButton>(u"addPresetButton"_s)->click();
        answerDialog(u"presetNameDialog"_s, std::nullopt, false);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 10000);
        child<QPushButton>(u"addPresetButton"_s)->click();
        answerDialog(u"presetNameDialog"_s, QString(), true);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 3, 10000);
        QCOMPARE(TestSupport::await(LLMService::loadSavedModels()).size(), 1);

        // Applying stores the preset at once and reloads the form.
        TestSupport::await(LLMService::saveConfig(LLMConfig::deepseekDefault()));
        presetRow(0)->findChild<QToolButton *>(u"applyPresetButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 4, 10000);
        QCOMPARE(child<QLineEdit>(u"modelField"_s)->text(), u"gpt-4"_s);
        QCOMPARE(child<QComboBox>(u"providerBox"_s)->currentText(), u"OpenAI"_s);
        QCOMPARE(lastMessage(), u"Модель «openai / gpt-4» применена"_s);
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(u"sk-preset-openai"_s));
        QCOMPARE(storedText(storedConfig(), u"provider"_s), u"LLMProvider.openai"_s);

        triggerMenu(0, u"Переименовать"_s);
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(u"renamePresetDialog"_s) != nullptr, 10000);
        QCOMPARE(openDialog(u"renamePresetDialog"_s)->findChild<QLineEdit *>(u"nameField"_s)->text(), u"openai / gpt-4"_s);
        answerDialog(u"renamePresetDialog"_s, u"Рабочая"_s, true);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 5, 10000);
        QCOMPARE(presetTitles(), QStringList{u"Рабочая"_s});
        QCOMPARE(secret(entryName), std::optional<QString>(u"sk-preset-openai"_s));
        QVERIFY(!TestSupport::readFile(SettingsStore::fileName()).contains("sk-preset"));

        triggerMenu(0, u"Удалить"_s);
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(u"deletePresetDialog"_s) != nullptr, 10000);
        QCOMPARE(openDialog(u"deletePresetDialog"_s)->windowTitle(), u"Удалить «Рабочая»?"_s);
        answerDialog(u"deletePresetDialog"_s, std::nullopt, false);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 6, 10000);
        QCOMPARE(presetTitles(), QStringList{u"Рабочая"_s});
        triggerMenu(0, u"Удалить"_s);
        answerDialog(u"deletePresetDialog"_s, std::nullopt, true);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 7, 10000);
        QCOMPARE(presetTitles(), QStringList());
        QVERIFY(noPresetsShown());
        QCOMPARE(secret(entryName), std::optional<QString>());
        QVERIFY(TestSupport::await(LLMService::loadSavedModels()).isEmpty());
    }

    // The entry is gone from the list before its key entry is removed; when that removal
    // fails the rows must still show the stored list, or the next delete hits a neighbour.
    void failedDeleteStillShowsTheStoredList()
    {
        SettingsStore::setString(LLMService::savedModelsSettingKey(),
                                 u"[{\"model\":\"m1\",\"_savedName\":\"Первая\",\"_savedAt\":\"2024-01-01T00:00:00.000\"},"
                                 "{\"model\":\"m2\",\"_savedName\":\"Вторая\",\"_savedAt\":\"2024-01-02T00:00:00.000\"}]"_s);
        QVERIFY(open());
        QCOMPARE(presetTitles(), (QStringList{u"Первая"_s, u"Вторая"_s}));

        QSignalSpy changed(m_screen.data(), &LLMSettingsScreen::presetsChanged);
        triggerMenu(0, u"Удалить"_s);
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(u"deletePresetDialog"_s) != nullptr, 10000);
        CredentialStore::setTimeout(std::chrono::milliseconds(0));
        answerDialog(u"deletePresetDialog"_s, std::nullopt, true);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
        CredentialStore::setTimeout(std::chrono::seconds(10));

        QVERIFY2(lastMessage().startsWith(u"Ошибка: "_s), qPrintable(lastMessage()));
        const QList<RecordMap> stored = TestSupport::await(LLMService::loadSavedModels());
        QStringList storedNames;
        for (const RecordMap &entry : stored)
            storedNames << storedText(entry, u"_savedName"_s);
        QCOMPARE(presetTitles(), storedNames);
    }

    void presetWithoutAName()
    {
        SettingsStore::setString(LLMService::savedModelsSettingKey(),
                                 u"[{\"model\":\"m1\",\"_savedAt\":\"2024-01-01T00:00:00.000\"},"
                                 "{\"provider\":\"LLMProvider.anthropic\",\"_savedName\":\"Claude\"}]"_s);
        QVERIFY(open());
        QCOMPARE(presetTitles(), (QStringList{u"Без имени"_s, u"Claude"_s}));
        QCOMPARE(presetRow(0)->findChild<QLabel *>(u"presetSubtitle"_s)->text(), u"? | m1"_s);
        QCOMPARE(presetRow(1)->findChild<QLabel *>(u"presetSubtitle"_s)->text(), u"anthropic | ?"_s);
        QCOMPARE(presetRow(1)->findChild<QLabel *>(u"presetBadge"_s)->text(), u"A"_s);

        QSignalSpy changed(m_screen.data(), &LLMSettingsScreen::presetsChanged);
        triggerMenu(0, u"Переименовать"_s);
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(u"renamePresetDialog"_s) != nullptr, 10000);
        QCOMPARE(openDialog(u"renamePresetDialog"_s)->findChild<QLineEdit *>(u"nameField"_s)->text(), u"Без имени"_s);
        answerDialog(u"renamePresetDialog"_s, u"Первая"_s, true);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
        QCOMPARE(presetTitles(), (QStringList{u"Первая"_s, u"Claude"_s}));
    }
};

QTEST_MAIN(TestLLMSettingsScreen)
#include "tst_llm_settings_screen.moc"
