/*
 * Runs the settings screen for the language-model connection. The constructor builds a two-page
 * body, with a busy indicator on one page and a scrolling form of cards on the other, then starts
 * loadConfig. loadConfig loads a copy of LLMSettingsState and swaps it in before it switches to
 * the form. The form widgets write every change straight into m_state through their signals;
 * showForm and the other show methods write m_state back into the widgets under signal blockers,
 * so this reverse pass does not feed into the state again. Saving and the saved-preset actions are
 * coroutines that work on copies of the state, check a QPointer to the screen after each wait, and
 * refuse to start while m_working is set.
 */
#include "screens/proposals/llm_settings_screen.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "screens/common/card.h"
#include "screens/common/dialog_closed.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/scaled_slider.h"
#include "screens/common/theme.h"
#include "screens/common/toggle_switch.h"
#include "screens/common/top_bar.h"
#include "screens/common/text_area.h"
#include "screens/proposals/preset_menu.h"
#include "services/model/llm_service.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// The height of the prompt editor in text lines, used by showLines at build time and again from
// eventFilter.
constexpr int kPromptLines = 10;

// One combo box entry: the provider value kept as item data, its label, its icon name and its icon
// colour.
struct ProviderEntry {
    LLMProvider provider;
    QString label;
    QString icon;
    QColor color;
};

const QList<ProviderEntry> &providerEntries()
{
    // Built once. The combo box lists the providers in this order, but showForm finds a provider
    // by its item data, not by its position.
    static const QList<ProviderEntry> entries{
        {LLMProvider::deepseek, u"DeepSeek API"_s, u"cloud"_s, QColor(0x1E, 0x88, 0xE5)},
        {LLMProvider::lmstudio, u"LM Studio (локально)"_s, u"computer"_s, QColor(0x43, 0xA0, 0x47)},
        {LLMProvider::openai, u"OpenAI"_s, u"psychology"_s, QColor(0x8E, 0x24, 0xAA)},
        {LLMProvider::anthropic, u"Anthropic Claude"_s, u"smart_toy"_s, QColor(0xFB, 0x8C, 0x00)},
        {LLMProvider::custom, u"Пользовательский"_s, u"settings"_s, QColor(0x75, 0x75, 0x75)},
    };
    return entries;
}

// The badge colour of a saved preset, chosen by its provider short name; any other name, the empty
// one included, gets grey.
QColor badgeColor(const QString &providerShortName)
{
    if (providerShortName == u"deepseek"_s)
        return QColor(0x39, 0x49, 0xAB); // indigo
    if (providerShortName == u"openai"_s)
        return QColor(0x00, 0x89, 0x7B); // teal
    if (providerShortName == u"anthropic"_s)
        return QColor(0xFB, 0x8C, 0x00); // orange
    if (providerShortName == u"lmstudio"_s)
        return QColor(0x54, 0x6E, 0x7A); // blue grey
    return QColor(0x9E, 0x9E, 0x9E);
}

// Plain text format stops names taken from saved presets from being read as rich text; word wrap
// lets long notes break onto more lines.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *note(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setProperty("secondary", true);
    return label;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setProperty("heading", true);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("divider", true);
    return line;
}

// Adds a row with the icon and the label to the given layout, then the line edit below it. The
// label also becomes the edit's accessible name, and the edit is returned for the caller to
// connect.
QLineEdit *textField(QWidget *parent, QVBoxLayout *layout, const QString &objectName, const QString &label,
                     const QString &icon, const QString &hint)
{
    auto *row = new QHBoxLayout;
    auto *iconLabel = new QLabel(parent);
    // The pixmap is drawn at the parent's device pixel ratio, so the 20-pixel icon stays sharp on
    // high-density screens.
    iconLabel->setPixmap(Icons::pixmap(icon, 20, Icons::defaultColor(), parent->devicePixelRatioF()));
    row->addWidget(iconLabel);
    row->addWidget(plainLabel(label, parent), 1);
    layout->addLayout(row);
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(label);
    layout->addWidget(edit);
    return edit;
}

// A provider's icon in its colour, white where its entry is highlighted: the DeepSeek blue is
// the highlight's own colour and would vanish on it.
QIcon providerIcon(const ProviderEntry &entry)
{
    QIcon icon;
    // Each of the four sizes gets a coloured pixmap for the normal mode and a white one for the
    // selected and active modes.
    for (const int size : {16, 24, 32, 48}) {
        icon.addPixmap(Icons::pixmap(entry.icon, size, entry.color), QIcon::Normal);
        icon.addPixmap(Icons::pixmap(entry.icon, size, Qt::white), QIcon::Selected);
        icon.addPixmap(Icons::pixmap(entry.icon, size, Qt::white), QIcon::Active);
    }
    return icon;
}

// A plain text editor exactly lines high in the font and frame the style sheet gives it.
void showLines(QPlainTextEdit *editor, int lines)
{
    // Polishing first applies the style sheet, so the frame and padding measured below are the
    // final ones.
    editor->ensurePolished();
    // The difference between the widget's height and its contents height is the frame plus the
    // padding.
    const int chrome = editor->height() - editor->contentsRect().height();
    const int margins = int(std::ceil(2 * editor->document()->documentMargin()));
    // For example, 10 lines at 16 pixels, document margins of 4 pixels each and 6 pixels of chrome
    // give 160 + 8 + 6 + 2 = 176 pixels.
    editor->setFixedHeight(lines * editor->fontMetrics().lineSpacing() + margins + chrome + 2);
}

QPushButton *iconButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(Icons::icon(icon), text, parent);
    return button;
}

} // namespace

LLMSettingsScreen::LLMSettingsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"LLMSettingsScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *topBar = new TopBar(u"Настройки LLM"_s, this);
    topBar->setBackVisible(true);
    // Only a back button that has no accessible name gets one, so a name TopBar already set is
    // kept.
    if (auto *back = topBar->findChild<QToolButton *>(u"BackButton"_s); back && back->accessibleName().isEmpty())
        back->setAccessibleName(u"Назад"_s);
    m_saveAction = topBar->addAction(u"save"_s, u"Сохранить"_s);
    m_saveAction->setObjectName(u"saveAction"_s);
    m_saveAction->setAccessibleName(u"Сохранить"_s);
    // Stays hidden until loadConfig has filled the form, so nothing can be saved from the loading
    // page.
    m_saveAction->hide();
    layout->addWidget(topBar);

    m_body = new QStackedWidget(this);
    // Page 0 holds the busy indicator and page 1 the form; loadConfig switches between them.
    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new QProgressBar(loading);
    spinner->setObjectName(u"loadingIndicator"_s);
    // A range of 0 to 0 turns the progress bar into a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(loading);

    auto *scroll = new QScrollArea(m_body);
    scroll->setAccessibleName(u"Настройки LLM"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);
    column->addWidget(buildProviderCard());
    column->addWidget(buildConnectionCard());
    column->addWidget(buildGenerationCard());
    column->addWidget(buildPresetsCard());
    column->addWidget(buildInfoCard());
    m_saveButton = iconButton(u"Сохранить настройки"_s, u"save"_s, content);
    m_saveButton->setObjectName(u"saveButton"_s);
    m_saveButton->setAccessibleName(u"Сохранить настройки"_s);
    m_saveButton->setMinimumHeight(44);
    column->addWidget(m_saveButton);
    column->addStretch(1);
    scroll->setWidget(content);
    m_body->addWidget(scroll);
    layout->addWidget(m_body, 1);

    // Both save controls call the same coroutine; saveConfig itself ignores a click while a save
    // or a load is running.
    connect(m_saveAction, &QToolButton::clicked, this, [this] { saveConfig(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveConfig(); });
    // Started from the constructor, so the screen first shows the loading page.
    loadConfig();
}

QWidget *LLMSettingsScreen::buildProviderCard()
{
    auto *card = new Card(u"Выбор провайдера LLM"_s);
    card->addWidget(plainLabel(u"Провайдер"_s, card));
    m_provider = new QComboBox(card);
    m_provider->setObjectName(u"providerBox"_s);
    m_provider->setAccessibleName(u"Провайдер"_s);
    m_provider->view()->setAccessibleName(u"Провайдер"_s);
    // The provider is stored as int item data, which the activated handler and showForm read back
    // with toInt.
    for (const ProviderEntry &entry : providerEntries())
        m_provider->addItem(providerIcon(entry), entry.label, int(entry.provider));
    card->addWidget(m_provider);
    QPushButton *preset = iconButton(u"Загрузить пресет"_s, u"refresh"_s, card);
    preset->setObjectName(u"loadPresetButton"_s);
    preset->setAccessibleName(u"Загрузить пресет"_s);
    card->addWidget(preset, 0);
    card->bodyLayout()->setAlignment(preset, Qt::AlignLeft);

    // activated fires only when the user makes a choice, not on setCurrentIndex, so showForm's own
    // selection does not load a preset.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        loadPreset(LLMProvider(m_provider->itemData(index).toInt()));
    });
    // Reloads the preset of the provider held in m_state rather than the combo box's current item.
    connect(preset, &QPushButton::clicked, this, [this] { loadPreset(m_state.provider); });
    return card;
}

QWidget *LLMSettingsScreen::buildConnectionCard()
{
    auto *card = new Card(u"Настройки подключения"_s);
    QVBoxLayout *body = card->bodyLayout();
    m_apiUrl = textField(card, body, u"apiUrlField"_s, u"API URL"_s, u"link"_s,
                         u"https://api.provider.example/v1/chat/completions"_s);
    m_apiKey = textField(card, body, u"apiKeyField"_s, u"API Key"_s, u"key"_s, u"sk-..."_s);
    // The key is never shown, not even on request.
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_model = textField(card, body, u"modelField"_s, u"Модель"_s, u"memory"_s, u"deepseek-chat, gpt-4, claude-3-5-sonnet"_s);

    // What a field holds counts however it got there: typed, pasted, or set by a screen
    // reader or automation through the accessibility interface.
    connect(m_apiUrl, &QLineEdit::textChanged, this, [this](const QString &text) { m_state.apiUrl = text; });
    connect(m_apiKey, &QLineEdit::textChanged, this, [this](const QString &text) { m_state.apiKey = text; });
    connect(m_model, &QLineEdit::textChanged, this, [this](const QString &text) { m_state.model = text; });
    return card;
}

QWidget *LLMSettingsScreen::buildGenerationCard()
{
    auto *card = new Card(u"Параметры генерации"_s);
    QVBoxLayout *body = card->bodyLayout();

    m_temperatureLabel = plainLabel(QString(), card);
    // Left empty here; showSliderTexts writes the text from the state.
    m_temperatureLabel->setObjectName(u"temperatureLabel"_s);
    body->addWidget(m_temperatureLabel);
    m_temperature = new ScaledSlider(0.0, 0.1, 2, card);
    m_temperature->setObjectName(u"temperatureSlider"_s);
    // Positions run from 0 to 20; m_state turns a position into the temperature through
    // setTemperaturePosition and back through temperaturePosition.
    m_temperature->setRange(0, 20);
    m_temperature->setSingleStep(1);
    // A page step of one makes Page Up and Page Down move one position, like the arrow keys.
    m_temperature->setPageStep(1);
    m_temperature->setAccessibleName(u"Temperature"_s);
    body->addWidget(m_temperature);
    body->addWidget(note(u"Контролирует креативность ответа (0 = детерминированный, 2 = очень креативный)"_s, card));

    body->addWidget(plainLabel(u"Max Tokens"_s, card));
    m_maxTokens = new QLineEdit(card);
    m_maxTokens->setObjectName(u"maxTokensField"_s);
    m_maxTokens->setPlaceholderText(u"2048"_s);
    m_maxTokens->setAccessibleName(u"Max Tokens"_s);
    // This is only a hint to input methods; whatever text is typed still reaches setMaxTokensText.
    m_maxTokens->setInputMethodHints(Qt::ImhDigitsOnly);
    body->addWidget(m_maxTokens);
    body->addWidget(note(u"Максимальная длина генерируемого текста"_s, card));

    m_timeoutLabel = plainLabel(QString(), card);
    m_timeoutLabel->setObjectName(u"timeoutLabel"_s);
    body->addWidget(m_timeoutLabel);
    m_timeout = new ScaledSlider(LLMSettingsState::kTimeoutMinimum, LLMSettingsState::kTimeoutStep, 0, card);
    m_timeout->setObjectName(u"timeoutSlider"_s);
    // The slider counts steps from zero; the state's constants give the number of steps and the
    // size of each.
    m_timeout->setRange(0, LLMSettingsState::kTimeoutSteps);
    m_timeout->setSingleStep(1);
    m_timeout->setPageStep(1);
    m_timeout->setAccessibleName(u"Таймаут запроса"_s);
    body->addWidget(m_timeout);
    body->addWidget(note(u"Время ожидания ответа от LLM (60-600 секунд). Для медленных моделей увеличьте до "
                         u"240-360 секунд."_s,
                         card));

    // Builds one switch row, with the title and an empty subtitle on the left and the toggle on
    // the right. The toggle and the subtitle come back through the reference parameters, so the
    // member pointers are set when the lambda returns.
    auto addSwitch = [&](const QString &objectName, const QString &title, ToggleSwitch *&toggle, QLabel *&subtitle) {
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(title, card));
        // The subtitle text comes later from showSwitchTexts, because it depends on the state.
        subtitle = note(QString(), card);
        subtitle->setObjectName(objectName + u"Subtitle"_s);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        toggle = new ToggleSwitch(card);
        toggle->setObjectName(objectName);
        toggle->setAccessibleName(title);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        body->addLayout(row);
    };

    body->addWidget(divider(card));
    QLabel *format = heading(u"Формат сообщений для модели"_s, card);
    body->addWidget(format);
    addSwitch(u"singleUserSwitch"_s, u"Использовать только USER роль"_s, m_singleUser, m_singleUserSubtitle);
    body->addWidget(note(u"Некоторые модели (например, Mistral) не поддерживают system роль. Включите эту опцию, если "
                         u"получаете ошибку \"Only user and assistant roles are supported\". По умолчанию "
                         u"автоматически определяется по названию модели."_s,
                         card));

    body->addWidget(divider(card));
    body->addWidget(heading(u"Размер промпта"_s, card));
    addSwitch(u"shortPromptSwitch"_s, u"Использовать короткий промпт"_s, m_shortPrompt, m_shortPromptSubtitle);
    body->addWidget(note(u"Короткий промпт экономит токены контекста и позволяет генерировать более длинные КП на "
                         u"моделях с малым окном контекста (например, Mistral 7B). Длинный промпт содержит более "
                         u"детальные инструкции и подходит для моделей с большим контекстом."_s,
                         card));

    body->addWidget(divider(card));
    body->addWidget(heading(u"Редактирование промпта"_s, card));
    m_editing = plainLabel(QString(), card);
    m_editing->setObjectName(u"editingLabel"_s);
    m_editing->setStyleSheet(u"color: %1; font-weight: bold;"_s.arg(Theme::primary().name()));
    body->addWidget(m_editing);
    body->addWidget(plainLabel(u"Пользовательский промпт (оставьте пустым для использования по умолчанию)"_s, card));
    m_prompt = new TextArea(card);
    m_prompt->setObjectName(u"promptEditor"_s);
    m_prompt->setPlaceholderText(u"Введите свой промпт или оставьте пустым..."_s);
    m_prompt->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_prompt->setAccessibleName(u"Пользовательский промпт"_s);
    // A long token wraps too: a horizontal scroll bar would take a line's room.
    m_prompt->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_prompt->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_prompt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sized again whenever the style sheet gives it its font and padding (at its first polish).
    m_prompt->installEventFilter(this);
    // The first sizing uses whatever font and padding the editor has at this point; eventFilter
    // repeats it later.
    showLines(m_prompt, kPromptLines);
    body->addWidget(m_prompt);
    QLabel *helper = note(u"Используйте $processedTemplate для вставки обработанного шаблона"_s, card);
    // The helper note is capped at two lines plus 4 pixels.
    helper->setMaximumHeight(helper->fontMetrics().lineSpacing() * 2 + 4);
    body->addWidget(helper);
    QPushButton *reset = iconButton(u"Сбросить к умолчанию"_s, u"refresh"_s, card);
    reset->setObjectName(u"resetPromptButton"_s);
    reset->setAccessibleName(u"Сбросить к умолчанию"_s);
    body->addWidget(reset);
    body->setAlignment(reset, Qt::AlignLeft);
    body->addWidget(note(u"Если поле пустое - используется промпт по умолчанию. Вы можете отредактировать промпт для "
                         u"точной настройки поведения LLM. Переключите \"Использовать короткий промпт\" выше, чтобы "
                         u"редактировать другой промпт."_s,
                         card));

    // Each slider move updates the state, then refreshes both slider labels and tool tips from it.
    connect(m_temperature, &QSlider::valueChanged, this, [this](int value) {
        m_state.setTemperaturePosition(value);
        showSliderTexts();
    });
    connect(m_maxTokens, &QLineEdit::textChanged, this, [this](const QString &text) { m_state.setMaxTokensText(text); });
    connect(m_timeout, &QSlider::valueChanged, this, [this](int value) {
        m_state.setTimeoutPosition(value);
        showSliderTexts();
    });
    // Toggling writes the flag into the state and refreshes the subtitles, which depend on it.
    connect(m_singleUser, &ToggleSwitch::toggled, this, [this](bool on) {
        m_state.useSingleUserRole = on;
        showSwitchTexts();
    });
    // The prompt editor is refilled as well: the state reports the edited prompt of the chosen
    // prompt size, so switching the size shows the other prompt.
    connect(m_shortPrompt, &ToggleSwitch::toggled, this, [this](bool on) {
        m_state.useShortPrompt = on;
        showSwitchTexts();
        showPromptEditor();
    });
    // Every edit goes into the state; showPromptEditor blocks this signal while it refills the
    // editor.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] { m_state.setEditedPrompt(m_prompt->toPlainText()); });
    // Resetting clears the state's edited prompt first, then shows whatever prompt the state now
    // reports.
    connect(reset, &QPushButton::clicked, this, [this] {
        m_state.resetEditedPrompt();
        showPromptEditor();
        MessageBar::show(this, u"Промпт сброшен к значению по умолчанию"_s);
    });
    return card;
}

QWidget *LLMSettingsScreen::buildPresetsCard()
{
    auto *card = new Card(u"Сохранённые модели"_s);
    card->setIcon(u"psychology"_s, QColor(0x39, 0x49, 0xAB));
    m_addPreset = iconButton(u"Сохранить текущую"_s, u"add"_s, card);
    m_addPreset->setObjectName(u"addPresetButton"_s);
    m_addPreset->setAccessibleName(u"Сохранить текущую"_s);
    // The button stands at the right of the card's heading, in the card's own header row.
    if (auto *title = card->findChild<QLabel *>(u"CardTitle"_s); title && title->parentWidget()->layout())
        title->parentWidget()->layout()->addWidget(m_addPreset);
    else
        card->addWidget(m_addPreset);

    // showPresets rebuilds the rows inside this host widget, which it finds again as the layout's
    // parent widget.
    auto *rows = new QWidget(card);
    m_presetRows = new QVBoxLayout(rows);
    m_presetRows->setContentsMargins(0, 0, 0, 0);
    m_presetRows->setSpacing(4);
    card->addWidget(rows);

    connect(m_addPreset, &QPushButton::clicked, this, [this] { saveCurrentAsPreset(); });
    return card;
}

QWidget *LLMSettingsScreen::buildProviderInfo(const QString &title, const QString &text)
{
    // Created without a parent; the card takes ownership when the entry is added to it.
    auto *entry = new QWidget;
    auto *layout = new QVBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);
    QLabel *titleLabel = plainLabel(title, entry);
    titleLabel->setStyleSheet(u"font-weight: bold;"_s);
    layout->addWidget(titleLabel);
    QLabel *textLabel = plainLabel(text, entry);
    textLabel->setStyleSheet(u"font-size: 12px;"_s);
    layout->addWidget(textLabel);
    return entry;
}

QWidget *LLMSettingsScreen::buildInfoCard()
{
    auto *card = new Card(u"Информация о провайдерах"_s, u"info"_s);
    card->setTone(Card::Tone::Info);
    card->addWidget(buildProviderInfo(u"DeepSeek API"_s, u"Облачный сервис с хорошим качеством генерации. Требует API ключ."_s));
    card->addWidget(buildProviderInfo(u"LM Studio"_s, u"Локальная LLM на вашем компьютере. Не требует интернета и API ключа. "
                                                      u"URL по умолчанию: "_s
                                                          + LLMConfig::lmstudioDefault().apiUrl));
    card->addWidget(buildProviderInfo(u"OpenAI"_s, u"GPT-4 и другие модели OpenAI. Требует API ключ."_s));
    card->addWidget(buildProviderInfo(u"Anthropic Claude"_s, u"Claude 3.5 Sonnet и другие модели. Требует API ключ."_s));
    return card;
}

bool LLMSettingsScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Only the prompt editor is watched. Polish, font and style changes can change the line
    // spacing or the padding, and Show repeats the sizing when the editor appears.
    if (watched == m_prompt
        && (event->type() == QEvent::Polish || event->type() == QEvent::FontChange
            || event->type() == QEvent::StyleChange || event->type() == QEvent::Show))
        showLines(m_prompt, kPromptLines);
    // The event still reaches the editor; the filter only resizes it.
    return QWidget::eventFilter(watched, event);
}

void LLMSettingsScreen::showSwitchTexts()
{
    // The subtitles and the editing title all come from the state, so this runs after any change
    // to either switch.
    m_singleUserSubtitle->setText(m_state.singleUserRoleNote());
    m_shortPromptSubtitle->setText(m_state.shortPromptNote());
    m_editing->setText(m_state.editedPromptTitle());
}

void LLMSettingsScreen::showSliderTexts()
{
    m_temperatureLabel->setText(m_state.temperatureLabel());
    m_temperature->setToolTip(LLMSettingsState::temperatureText(m_state.temperature));
    m_timeoutLabel->setText(m_state.timeoutLabel());
    m_timeout->setToolTip(m_state.timeoutToolTip());
}

void LLMSettingsScreen::showPromptEditor()
{
    // Blocking keeps the textChanged signal from setPlainText from writing the text straight back
    // through setEditedPrompt.
    const QSignalBlocker blocker(m_prompt);
    m_prompt->setPlainText(m_state.editedPrompt());
}

void LLMSettingsScreen::showForm()
{
    // The combo box entry is chosen by matching its item data with the state's provider; with no
    // match, the current item stays.
    for (int i = 0; i < m_provider->count(); ++i) {
        if (m_provider->itemData(i).toInt() == int(m_state.provider)) {
            const QSignalBlocker blocker(m_provider);
            m_provider->setCurrentIndex(i);
        }
    }
    // The line edits are not blocked, so their textChanged handlers write the same values back
    // into m_state.
    m_apiUrl->setText(m_state.apiUrl);
    m_apiKey->setText(m_state.apiKey);
    m_model->setText(m_state.model);
    {
        // Blocked so that setting the positions does not call setTemperaturePosition and
        // setTimeoutPosition with values just derived from the state.
        const QSignalBlocker temperature(m_temperature);
        const QSignalBlocker timeout(m_timeout);
        m_temperature->setValue(m_state.temperaturePosition());
        m_timeout->setValue(m_state.timeoutPosition());
    }
    // setText fires textChanged, which passes the number back through setMaxTokensText.
    m_maxTokens->setText(QString::number(m_state.maxTokens));
    // Needed here because the slider signals were blocked above.
    showSliderTexts();
    {
        const QSignalBlocker single(m_singleUser);
        const QSignalBlocker shortOne(m_shortPrompt);
        // Blocked so toggled does not fire; showSwitchTexts and showPromptEditor below do what the
        // handlers would have done.
        m_singleUser->setChecked(m_state.useSingleUserRole);
        m_shortPrompt->setChecked(m_state.useShortPrompt);
    }
    showSwitchTexts();
    showPromptEditor();
}

void LLMSettingsScreen::showPresets()
{
    // Empties the layout item by item until takeAt returns null.
    while (QLayoutItem *item = m_presetRows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Hidden at once; deleteLater frees the row, its buttons and its menu once control
            // returns to the event loop.
            widget->deleteLater();
        }
        delete item;
    }
    QWidget *host = m_presetRows->parentWidget();
    // With no saved models, the list shows a single note instead of rows.
    if (m_state.savedModels.isEmpty()) {
        QLabel *empty = note(u"Нет сохранённых моделей"_s, host);
        empty->setObjectName(u"noPresetsLabel"_s);
        m_presetRows->addWidget(empty);
        // Shown explicitly because the host may already be visible when the label is added.
        empty->show();
        return;
    }
    // Each row keeps its index into savedModels, and the handlers capture that index by value. It
    // stays correct because the rows are rebuilt whenever savedModels is replaced.
    for (qsizetype index = 0; index < m_state.savedModels.size(); ++index) {
        const RecordMap &entry = m_state.savedModels.at(index);
        auto *row = new QWidget(host);
        row->setObjectName(u"presetRow"_s);
        row->setProperty("presetIndex", int(index));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        const QString shortName = LLMSettingsState::providerShortName(entry);
        // The badge shows the first letter of the short name in capitals, so "deepseek" gives "D";
        // an empty short name leaves the badge blank.
        auto *badge = new QLabel(shortName.left(1).toUpper(), row);
        badge->setObjectName(u"presetBadge"_s);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(36, 36);
        // A 36-pixel square with an 18-pixel corner radius draws as a circle.
        badge->setStyleSheet(u"background: %1; color: white; border-radius: 18px; font-weight: bold;"_s.arg(
            badgeColor(shortName).name()));
        layout->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *title = plainLabel(LLMSettingsState::presetName(entry), row);
        title->setObjectName(u"presetTitle"_s);
        texts->addWidget(title);
        QLabel *subtitle = note(LLMSettingsState::presetSubtitle(entry), row);
        subtitle->setObjectName(u"presetSubtitle"_s);
        subtitle->setStyleSheet(u"font-size: 12px;"_s);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);

        auto *apply = new QToolButton(row);
        apply->setObjectName(u"applyPresetButton"_s);
        apply->setIcon(Icons::icon(u"check_circle"_s, Theme::success()));
        apply->setToolTip(u"Применить"_s);
        apply->setAccessibleName(u"Применить «"_s + LLMSettingsState::presetName(entry) + u"»"_s);
        apply->setAutoRaise(true);
        layout->addWidget(apply);
        auto *more = new QToolButton(row);
        more->setObjectName(u"presetMenuButton"_s);
        more->setIcon(Icons::icon(u"more_vert"_s));
        more->setAutoRaise(true);
        // InstantPopup opens the menu on any click; the style sheet below hides the menu arrow.
        more->setPopupMode(QToolButton::InstantPopup);
        more->setToolTip(u"Действия"_s);
        more->setAccessibleName(u"Действия с «"_s + LLMSettingsState::presetName(entry) + u"»"_s);
        more->setStyleSheet(u"QToolButton::menu-indicator { image: none; }"_s);
        // Parented to the button, so the menu goes away together with its row.
        auto *menu = new PresetMenu(more);
        menu->setObjectName(u"presetMenu"_s);
        menu->setAccessibleName(u"Действия"_s);
        QAction *rename = menu->addAction(Icons::icon(u"edit"_s), u"Переименовать"_s);
        QAction *remove = menu->addDangerAction(Icons::icon(u"delete"_s, Theme::error()), u"Удалить"_s);
        more->setMenu(menu);
        layout->addWidget(more);
        m_presetRows->addWidget(row);
        row->show();

        // All three actions go through beginPresetChange, so a click while another change is
        // running does nothing.
        connect(apply, &QToolButton::clicked, this, [this, index] { applyPreset(index); });
        connect(rename, &QAction::triggered, this, [this, index] { renamePreset(index); });
        connect(remove, &QAction::triggered, this, [this, index] { deletePreset(index); });
    }
}

QCoro::Task<void> LLMSettingsScreen::loadConfig()
{
    // The QPointer turns null if the screen is deleted during the await, and it is checked before
    // any member is touched.
    QPointer<LLMSettingsScreen> self(this);
    // Set on m_state so that saveConfig refuses to run while loading; the loaded copy below
    // replaces m_state whole, this flag included.
    m_state.loading = true;
    m_saveAction->hide();
    m_body->setCurrentIndex(0);
    // The state's own copy: the screen may close while it loads.
    auto state = std::make_shared<LLMSettingsState>(m_state);
    co_await state->loadConfig();
    if (!self)
        co_return;
    // Any edits made to m_state while the load was running are replaced by the loaded values.
    m_state = *state;
    showForm();
    showPresets();
    m_saveAction->show();
    m_body->setCurrentIndex(1);
    // Emitted only after the form and the preset rows are filled and visible.
    Q_EMIT loaded();
}

void LLMSettingsScreen::loadPreset(LLMProvider provider)
{
    // The state takes the provider's preset values, then the whole form is refilled from it.
    m_state.loadPreset(provider);
    showForm();
}

QCoro::Task<void> LLMSettingsScreen::saveConfig()
{
    QPointer<LLMSettingsScreen> self(this);
    // Ignores a save requested during another save, during a preset change or during a load.
    if (m_working || m_state.loading)
        co_return;
    m_working = true;
    m_saveButton->setEnabled(false);
    m_saveAction->setEnabled(false);
    // Saving works on a copy, so edits made during the wait do not change what is written, and the
    // coroutine needs no member after it.
    const LLMSettingsState snapshot = m_state;
    // The error is kept as text and reported only after self has been checked, since the screen
    // may be gone by then.
    std::optional<QString> failure;
    try {
        co_await snapshot.save();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_working = false;
    m_saveButton->setEnabled(true);
    m_saveAction->setEnabled(true);
    if (failure) {
        MessageBar::show(this, u"Ошибка сохранения: "_s + *failure, MessageBar::Kind::Error);
        co_return;
    }
    MessageBar::show(this, u"Настройки сохранены"_s, MessageBar::Kind::Success);
    // On success, the message is shown and the screen leaves the navigation stack.
    Navigator::popScreen(this, true);
}

// The parameters are taken by value, because a coroutine's reference parameters could dangle once
// it suspends.
QCoro::Task<std::optional<QString>> LLMSettingsScreen::askName(QString objectName, QString title, QString text,
                                                              QString hint, QString acceptLabel)
{
    QPointer<LLMSettingsScreen> self(this);
    // Tracked with a QPointer because the screen, as its parent, may delete the dialog while the
    // coroutine waits.
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(heading(title, dialog));
    auto *field = new QLineEdit(text, dialog);
    field->setObjectName(u"nameField"_s);
    field->setPlaceholderText(hint);
    field->setAccessibleName(title);
    // The suggested name starts out selected, so typing replaces it.
    field->selectAll();
    // Wide enough for the hint and the name as they stand, padding and frame included.
    field->ensurePolished();
    const int textWidth = std::max(field->fontMetrics().horizontalAdvance(hint),
                                   field->fontMetrics().horizontalAdvance(text));
    // sizeHint minus the advance of 17 'x' characters leaves the edit's padding and frame. For
    // example, a 250-pixel hint, a 180-pixel size hint and 136 pixels for the x's give 250 + 44 +
    // 24 = 318, which is raised to the 360 minimum.
    field->setMinimumWidth(std::max(360, textWidth + field->sizeHint().width()
                                             - field->fontMetrics().horizontalAdvance(QString(17, u'x')) + 24));
    layout->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Отмена"_s, dialog);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setProperty("flat", true);
    auto *accept = new QPushButton(acceptLabel, dialog);
    accept->setObjectName(u"acceptButton"_s);
    accept->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
    // The text is taken when the dialog is accepted: finished() comes before accepted().
    auto typed = std::make_shared<std::optional<QString>>();
    auto take = [typed, field, dialog] {
        *typed = field->text();
        dialog->accept();
    };
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(accept, &QPushButton::clicked, dialog, take);
    // Pressing Return in the field accepts the dialog, just as the button does.
    connect(field, &QLineEdit::returnPressed, dialog, take);
    // open() shows the dialog window-modal without blocking; the coroutine waits for it to close.
    dialog->open();
    field->setFocus();
    co_await DialogClosed(dialog.data());
    // Freed later, unless its parent has already deleted it.
    if (dialog)
        dialog->deleteLater();
    // A closed screen always gives no name. An accepted empty field gives an empty string, which
    // the callers treat as no change.
    if (!self)
        co_return std::nullopt;
    co_return *typed;
}

QCoro::Task<bool> LLMSettingsScreen::confirmDelete(QString name)
{
    QPointer<LLMSettingsScreen> self(this);
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(u"deletePresetDialog"_s);
    const QString title = u"Удалить «"_s + name + u"»?"_s;
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(heading(title, dialog));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Отмена"_s, dialog);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setProperty("flat", true);
    auto *remove = new QPushButton(u"Удалить"_s, dialog);
    remove->setObjectName(u"acceptButton"_s);
    remove->setProperty("danger", true);
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    // The result is Accepted only through the delete button; Cancel, Escape or closing the window
    // give another result.
    const std::optional<int> result = co_await DialogClosed(dialog.data());
    if (dialog)
        dialog->deleteLater();
    // Also false when the screen closed during the wait.
    co_return self && result == QDialog::Accepted;
}

bool LLMSettingsScreen::beginPresetChange(qsizetype index)
{
    // Refuses while another action is running or when index is not a saved model. On success the
    // caller must finish with endPresetChange or clear m_working itself.
    if (m_working || !m_state.hasSavedModel(index))
        return false;
    m_working = true;
    return true;
}

void LLMSettingsScreen::endPresetChange(const std::shared_ptr<LLMSettingsState> &changed,
                                        const std::optional<QString> &failure, const QString &failurePrefix)
{
    m_working = false;
    // Only savedModels is copied back, so form edits made while the change ran are kept; a null
    // state means nothing was changed.
    if (changed) {
        m_state.savedModels = changed->savedModels;
        showPresets();
    }
    if (failure)
        MessageBar::show(this, failurePrefix + *failure, MessageBar::Kind::Error);
    // Emitted in every case, a cancelled or failed change included.
    Q_EMIT presetsChanged();
}

QCoro::Task<void> LLMSettingsScreen::runPresetChange(PresetChange change, QString failurePrefix)
{
    QPointer<LLMSettingsScreen> self(this);
    std::optional<QString> failure;
    std::shared_ptr<LLMSettingsState> state;
    // An empty change, which comes from a cancelled dialog or an empty name, goes straight to
    // ending the change.
    if (change) {
        // A copy of its own: the screen may close while the change runs.
        state = std::make_shared<LLMSettingsState>(m_state);
        try {
            co_await change(*state);
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
    }
    // Runs even after a failure, and a copy that was made is still handed back together with the
    // error.
    if (self)
        endPresetChange(state, failure, failurePrefix);
}

QCoro::Task<void> LLMSettingsScreen::saveCurrentAsPreset()
{
    QPointer<LLMSettingsScreen> self(this);
    if (m_working)
        co_return;
    // Set directly, because saving the current settings needs no index check.
    m_working = true;
    const QString failurePrefix = u"Ошибка сохранения: "_s;
    QString suggested;
    try {
        // The suggested name is fetched first; if that fails, the change ends with the error and
        // no dialog opens.
        suggested = co_await LLMSettingsState::suggestedPresetName();
    } catch (const std::exception &error) {
        if (self)
            endPresetChange({}, errorText(error), failurePrefix);
        co_return;
    }
    if (!self)
        co_return;
    const std::optional<QString> name = co_await askName(u"presetNameDialog"_s, u"Название модели"_s, suggested,
                                                         u"например: DeepSeek V4, LM Studio Qwen"_s, u"Сохранить"_s);
    if (!self)
        co_return;
    PresetChange change;
    // An empty or cancelled name leaves change empty, so runPresetChange only ends the change.
    if (name && !name->isEmpty())
        change = [name = *name](LLMSettingsState &state) { return state.addCurrentToSaved(name); };
    co_await runPresetChange(std::move(change), failurePrefix);
}

QCoro::Task<void> LLMSettingsScreen::applyPreset(qsizetype index)
{
    QPointer<LLMSettingsScreen> self(this);
    if (!beginPresetChange(index))
        co_return;
    // A copy of the entry, so it stays available for the success message after the awaits.
    const RecordMap entry = m_state.savedModels.at(index);
    std::optional<QString> failure;
    try {
        co_await LLMService::applySavedModel(entry);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // Cleared before the reload.
    m_working = false;
    if (failure) {
        MessageBar::show(this, u"Ошибка: "_s + *failure, MessageBar::Kind::Error);
        co_return;
    }
    // Reloads the whole form from storage, so the applied model shows in every field; the body
    // shows the loading page in the meantime.
    co_await loadConfig();
    if (!self)
        co_return;
    MessageBar::show(this, u"Модель «"_s + LLMSettingsState::presetName(entry) + u"» применена"_s,
                     MessageBar::Kind::Success);
    Q_EMIT presetsChanged();
}

QCoro::Task<void> LLMSettingsScreen::renamePreset(qsizetype index)
{
    QPointer<LLMSettingsScreen> self(this);
    if (!beginPresetChange(index))
        co_return;
    // The current name is offered as the suggestion, with no hint; a non-empty name is sent as a
    // rename even when it is unchanged.
    const std::optional<QString> name =
        co_await askName(u"renamePresetDialog"_s, u"Переименовать"_s,
                         LLMSettingsState::presetName(m_state.savedModels.at(index)), QString(), u"OK"_s);
    if (!self)
        co_return;
    PresetChange change;
    if (name && !name->isEmpty())
        change = [index, name = *name](LLMSettingsState &state) { return state.renameSavedModel(index, name); };
    co_await runPresetChange(std::move(change), u"Ошибка: "_s);
}

QCoro::Task<void> LLMSettingsScreen::deletePreset(qsizetype index)
{
    QPointer<LLMSettingsScreen> self(this);
    if (!beginPresetChange(index))
        co_return;
    // Deleting needs confirmation; a declined dialog leaves change empty.
    const bool confirmed = co_await confirmDelete(LLMSettingsState::presetName(m_state.savedModels.at(index)));
    if (!self)
        co_return;
    PresetChange change;
    if (confirmed)
        change = [index](LLMSettingsState &state) { return state.deleteSavedModel(index); };
    co_await runPresetChange(std::move(change), u"Ошибка: "_s);
}

} // namespace quillora
