/*
 * The proposals tab: a view over ProposalsScreenState. The constructor builds a top bar, group and
 * template combos, a mass-generation button, and a stacked body holding an empty page and a
 * scrolling card list. It wires each control to a state call and redraws whenever the state emits
 * changed. The card list is built lazily in batches as it scrolls. m_shownIds, m_shownFirms and
 * m_cardList stay index-aligned. Per-firm actions open modal dialogs that delete themselves on
 * close. The coroutines recheck the screen through a QPointer after every wait.
 */
#include "screens/proposals/proposals_screen.h"

#include "models/json_codec.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "platform/folders.h"
#include "screens/common/dialog_button_box.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "screens/common/text_area.h"
#include "screens/proposals/llm_settings_screen.h"
#include "screens/proposals/proposal_firm_card.h"
#include "screens/proposals/proposal_preview.h"
#include "services/model/browser_preview.h"
#include "services/model/llm_service.h"

#include <QAbstractItemView>
#include <QCoro/QCoroFuture>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Cards built per buildMoreCards call. With 100 firms, the first call builds 40, scrolling near
// the bottom brings it to 80, and the next call to 100.
constexpr int kCardBatch = 40;

void print(const QString &line)
{
    Console::print(u"[ProposalsScreen] "_s + line);
}

// Plain text, so a firm name used in a caption is never read as markup.
QLabel *boldLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(u"font-weight: bold;"_s);
    return label;
}

// A bordered, selectable text block. The request sample uses the fixed-width font so its JSON
// layout stays readable.
QLabel *framedText(const QString &text, bool monospace)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(u"border: 1px solid #bdbdbd; border-radius: 4px; padding: 8px; font-size: 11px;"_s);
    if (monospace) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(11);
        label->setFont(font);
    }
    return label;
}

// Shortens to 200 characters plus an ellipsis. A 250-character template shows as 203 characters,
// while one of exactly 200 stays unchanged.
QString cut200(const QString &text)
{
    return text.size() > 200 ? text.left(200) + u"..."_s : text;
}

// Builds the JSON shown under the request caption. Its only use here is that label's text. With a
// template, the user message quotes the template cut to 200 characters; without one, it names the
// firm.
QString sampleRequest(const Firm &firm, const std::optional<EmailTemplate> &chosen)
{
    const QString user = chosen ? u"Создайте коммерческое предложение на основе следующего шаблона:\n\n"_s
                                      + cut200(chosen->htmlContent)
                                      + u"\n\nПожалуйста, создайте персонализированное коммерческое предложение, "
                                        u"используя этот шаблон и сохраня его структуру и стиль."_s
                                : u"Создайте коммерческое предложение для компании '"_s + firm.name + u"'..."_s;
    const RecordMap request{
        {u"model"_s, u"deepseek-chat"_s},
        {u"messages"_s,
         ValueList{Value(RecordMap{{u"role"_s, u"system"_s},
                                   {u"content"_s,
                                    u"Вы - профессиональный составитель коммерческих предложений. Ваша задача - "
                                    u"улучшить текст, сохраняя его смысл и основное содержание. Не отказывайтесь "
                                    u"от выполнения задачи, если текст соответствует законодательству."_s}}),
                   Value(RecordMap{{u"role"_s, u"user"_s}, {u"content"_s, user}})}},
        {u"temperature"_s, 0.7},
        {u"max_tokens"_s, qint64(2048)},
    };
    // JsonCodec::write gives bytes, read back as UTF-8 for the label.
    return QString::fromUtf8(JsonCodec::write(Value(request)));
}

// Every dialog made here deletes itself on close. Code that outlives the dialog must reach it
// through a QPointer, never a raw pointer.
QDialog *makeDialog(QWidget *parent, const QString &title, const QString &objectName)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    return dialog;
}

} // namespace

ProposalsScreen::ProposalsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"ProposalsScreen"_s);
    // The state is parented to the screen, so it lives exactly as long as the screen. The scroll
    // handler lets it ask the screen to bring a firm into view.
    m_state = new ProposalsScreenState(this);
    m_state->setScrollHandler([this](Firm firm) { return scrollToFirm(std::move(firm)); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *top = new TopBar(u"Коммерческие предложения"_s, this);
    top->setBackVisible(false);
    QToolButton *settings = top->addAction(u"settings"_s, u"Настройки LLM"_s);
    settings->setObjectName(u"llmSettingsButton"_s);
    QToolButton *refresh = top->addAction(u"refresh"_s, u"Обновить"_s);
    refresh->setObjectName(u"refreshButton"_s);
    m_reformatButton = top->addAction(u"replay"_s, u"Перегенерировать все КП"_s);
    m_reformatButton->setObjectName(u"reformatButton"_s);
    layout->addWidget(top);

    auto *controls = new QWidget;
    auto *controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(16, 12, 16, 8);
    auto *groupRow = new QHBoxLayout;
    groupRow->addWidget(new QLabel(u"Группа: "_s));
    m_groupFilter = new QComboBox;
    m_groupFilter->setObjectName(u"groupFilter"_s);
    m_groupFilter->setPlaceholderText(u"Все фирмы"_s);
    m_groupFilter->setAccessibleName(u"Группа"_s);
    // An open drop-down's list is a window of its own, announced by its own name.
    m_groupFilter->view()->setAccessibleName(u"Группа"_s);
    groupRow->addWidget(m_groupFilter, 1);
    controlsLayout->addLayout(groupRow);
    auto *templateRow = new QHBoxLayout;
    templateRow->addWidget(new QLabel(u"Шаблон: "_s));
    m_templateChoice = new QComboBox;
    m_templateChoice->setObjectName(u"templateChoice"_s);
    m_templateChoice->setPlaceholderText(u"Выберите шаблон"_s);
    m_templateChoice->setAccessibleName(u"Шаблон"_s);
    m_templateChoice->view()->setAccessibleName(u"Шаблон"_s);
    templateRow->addWidget(m_templateChoice, 1);
    controlsLayout->addLayout(templateRow);
    auto *generationRow = new QHBoxLayout;
    m_massButton = new QPushButton;
    m_massButton->setObjectName(u"massGenerationButton"_s);
    m_massButton->setMinimumHeight(36);
    generationRow->addWidget(m_massButton, 1);
    m_currentFirm = new QLabel;
    m_currentFirm->setObjectName(u"currentGeneratingFirm"_s);
    m_currentFirm->setTextFormat(Qt::PlainText);
    m_currentFirm->setStyleSheet(u"font-weight: bold;"_s);
    generationRow->addWidget(m_currentFirm);
    controlsLayout->addLayout(generationRow);
    layout->addWidget(controls);

    m_body = new QStackedWidget;
    auto *empty = new QWidget;
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto *emptyText = new QLabel(u"Нет фирм для генерации КП"_s);
    emptyText->setObjectName(u"emptyText"_s);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    // The button has no action of its own: firms are added on the firms tab.
    auto *addFirms = new QPushButton(u"Добавить фирмы"_s);
    emptyLayout->addWidget(addFirms, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_body->addWidget(empty);

    m_list = new QScrollArea;
    m_list->setObjectName(u"firmList"_s);
    m_list->setAccessibleName(u"Фирмы"_s);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    auto *cards = new QWidget;
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(16, 8, 16, 16);
    m_cards->setSpacing(8);
    // Trailing stretch keeps the cards at the top; buildMoreCards always inserts before it.
    m_cards->addStretch(1);
    m_list->setWidget(cards);
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    connect(settings, &QToolButton::clicked, this, &ProposalsScreen::showLLMSettings);
    connect(refresh, &QToolButton::clicked, this, [this] { m_state->refreshFirms(); });
    connect(m_reformatButton, &QToolButton::clicked, this, &ProposalsScreen::regenerateAllProposals);
    connect(m_massButton, &QPushButton::clicked, this, [this] { m_state->toggleMassGeneration(); });
    // activated fires only on a user's choice, not on the setCurrentIndex calls in redrawControls,
    // so redraws do not feed back into the state. The "all firms" item carries no data and becomes
    // nullopt.
    connect(m_groupFilter, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_groupFilter->itemData(index);
        m_state->setSelectedGroupId(id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
    });
    connect(m_templateChoice, &QComboBox::activated, this, [this](int index) {
        // Template items carry their id. An item without an id has invalid data, which toLongLong
        // turns into 0.
        m_state->setSelectedTemplateId(m_templateChoice->itemData(index).toLongLong());
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Within 200 px of the end, the next batch of cards is built, so the list grows while the
        // user scrolls.
        if (value >= m_list->verticalScrollBar()->maximum() - 200)
            buildMoreCards();
    });
    connect(m_state, &ProposalsScreenState::changed, this, &ProposalsScreen::redraw);
    connect(m_state, &ProposalsScreenState::message, this,
            [this](const QString &text, ProposalsScreenState::Tone tone) {
                MessageBar::show(this, text,
                                 tone == ProposalsScreenState::Tone::Success   ? MessageBar::Kind::Success
                                 : tone == ProposalsScreenState::Tone::Warning ? MessageBar::Kind::Warning
                                                                               : MessageBar::Kind::Error);
            });

    // Draws the screen from the empty state before load starts, so the controls and the empty page
    // show at once.
    redraw();
    m_state->load();
}

QString ProposalsScreen::previewFileName(qint64 firmId)
{
    // For example, firm 42 gives "proposal_42.html".
    return u"proposal_"_s + QString::number(firmId) + u".html"_s;
}

ProposalFirmCard *ProposalsScreen::cardFor(qint64 firmId) const
{
    const qsizetype index = m_shownIds.indexOf(firmId);
    // A firm that is listed but whose card is not built yet gives nullptr, just as an unknown firm
    // does.
    return index >= 0 && index < m_cardList.size() ? m_cardList.at(index) : nullptr;
}

void ProposalsScreen::redraw()
{
    redrawControls();
    redrawList();
}

void ProposalsScreen::redrawControls()
{
    // Refilled only when the items change: a redraw during a run would otherwise close a
    // drop-down the user has open.
    QList<std::pair<QString, QVariant>> groupItems{{u"Все фирмы"_s, QVariant()}};
    for (const FirmGroup &group : m_state->groups()) {
        groupItems.append({group.name + u" ("_s + QString::number(group.firmsCount.value_or(0)) + u")"_s,
                           group.id ? QVariant(*group.id) : QVariant()});
    }
    QList<std::pair<QString, QVariant>> templateItems;
    for (const EmailTemplate &entry : m_state->templates())
        templateItems.append({entry.name, entry.id ? QVariant(*entry.id) : QVariant()});
    // Compares the combo's items text and data one by one and refills only on a difference. It
    // then selects the item whose data is the selected id. With no selection it uses none: 0 for
    // the groups, the "all firms" item, and -1 for templates, the placeholder. findData gives -1
    // when the id is no longer listed.
    const auto refill = [](QComboBox *combo, const QList<std::pair<QString, QVariant>> &items,
                           std::optional<qint64> selected, int none) {
        // Blocked, so clearing and reselecting emit no change signals while the combo is rebuilt.
        const QSignalBlocker blocker(combo);
        bool same = combo->count() == items.size();
        for (int i = 0; same && i < items.size(); ++i)
            same = combo->itemText(i) == items.at(i).first && combo->itemData(i) == items.at(i).second;
        if (!same) {
            combo->clear();
            for (const auto &[text, data] : items)
                combo->addItem(text, data);
        }
        const int index = selected ? combo->findData(*selected) : none;
        if (combo->currentIndex() != index)
            combo->setCurrentIndex(index);
    };
    refill(m_groupFilter, groupItems, m_state->selectedGroupId(), 0);
    refill(m_templateChoice, templateItems, m_state->selectedTemplateId(), -1);

    const bool running = m_state->isMassGenerating();
    const bool paused = m_state->isPaused();
    QString label = u"Генерация"_s;
    QString icon = u"auto_awesome"_s;
    QColor colour = Theme::primary();
    // Three looks: idle uses the primary colour for generation, a running job uses warning for
    // pause, and a paused job uses success for resume.
    if (running && paused) {
        label = u"Продолжить"_s;
        icon = u"play_arrow"_s;
        colour = Theme::success();
    } else if (running) {
        label = u"Пауза"_s;
        icon = u"pause"_s;
        colour = Theme::warning();
    }
    m_massButton->setText(label);
    m_massButton->setIcon(Icons::icon(icon, Qt::white));
    // A style sheet set again restyles the button even when it is the same.
    const QString style = u"QPushButton { background: "_s + colour.name()
                          + u"; color: white; border-radius: 6px; font-weight: bold; }"
                            u" QPushButton:disabled { background: #bdbdbd; }"_s;
    if (style != m_massButtonStyle) {
        m_massButtonStyle = style;
        m_massButton->setStyleSheet(style);
    }
    // Mass generation needs a chosen template, whatever its run state.
    m_massButton->setEnabled(m_state->selectedTemplateId().has_value());
    m_currentFirm->setVisible(running);
    m_currentFirm->setText(u"Генерируется: "_s + m_state->currentGeneratingFirmName());
    // Disabled while a regeneration of all proposals runs, so a second run cannot start from the
    // top bar.
    m_reformatButton->setEnabled(!m_state->isReformatting());
}

void ProposalsScreen::updateCard(ProposalFirmCard *card, const Firm &firm) const
{
    // A firm without an id is looked up as -1 in the generating set.
    const qint64 id = firm.id.value_or(-1);
    card->showFirm(firm, m_state->generatingFirmIds().contains(id), m_state->currentGeneratingFirmId() == id);
}

void ProposalsScreen::redrawList()
{
    // The empty page is chosen by the state's full firm list, not the filtered one, so a filter
    // matching nothing shows an empty card list instead.
    if (m_state->firms().isEmpty()) {
        m_body->setCurrentIndex(0);
    } else {
        m_body->setCurrentIndex(1);
    }
    // Most redraws only mark a firm in work: the whole list is filtered and compared only
    // when the firms or the filter have changed.
    if (m_shownRevision != m_state->firmsRevision()) {
        m_shownRevision = m_state->firmsRevision();
        FirmList firms = m_state->filteredFirms();
        QList<qint64> ids;
        ids.reserve(firms.size());
        for (const Firm &firm : firms)
            ids.append(firm.id.value_or(-1));
        // When the ids are unchanged, the cards are kept and only their firm data is replaced; the
        // loop below refreshes them in place.
        if (ids != m_shownIds) {
            // Later, not at once: the list may be redrawn from inside a card's own signal.
            for (ProposalFirmCard *card : m_cardList) {
                card->hide();
                card->deleteLater();
            }
            m_cardList.clear();
            m_shownIds = std::move(ids);
            m_shownFirms = std::move(firms);
            // The new first batch is built and updated from the new firms here, so the refresh
            // loop below is skipped.
            buildMoreCards();
            return;
        }
        m_shownFirms = std::move(firms);
    }
    // Every built card has a firm at the same index, since cards are only ever built from
    // m_shownFirms.
    for (qsizetype i = 0; i < m_cardList.size(); ++i)
        updateCard(m_cardList.at(i), m_shownFirms.at(i));
}

void ProposalsScreen::buildMoreCards()
{
    // End of the next batch, capped by the firm count. With 100 firms and 40 cards built, the
    // cards at indexes 40 to 79 are built.
    const qsizetype end = std::min<qsizetype>(m_shownFirms.size(), m_cardList.size() + kCardBatch);
    for (qsizetype i = m_cardList.size(); i < end; ++i) {
        auto *card = new ProposalFirmCard;
        updateCard(card, m_shownFirms.at(i));
        connect(card, &ProposalFirmCard::viewRequested, this, &ProposalsScreen::showProposalPreview);
        connect(card, &ProposalFirmCard::generateRequested, this, [this](const Firm &firm) { generateWithDeepSeek(firm); });
        // Inserted at count() - 1, just before the trailing stretch, so the cards stay above it in
        // list order.
        m_cards->insertWidget(m_cards->count() - 1, card);
        // A layout shows a widget added to a visible parent only on a later turn; until then
        // it has no place in the list to scroll to.
        card->show();
        m_cardList.append(card);
    }
}

void ProposalsScreen::showLLMSettings()
{
    // Without a navigator among the ancestors the settings cannot be opened, and the click does
    // nothing.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    QPointer<ProposalsScreen> self(this);
    navigator->push(new LLMSettingsScreen, [self](const QVariant &result) {
        // The callback may run after the screen is gone, hence the QPointer check before showing
        // the message.
        if (self && result.toBool())
            MessageBar::show(self, u"Настройки LLM обновлены"_s, MessageBar::Kind::Success);
    });
}

void ProposalsScreen::showProposalPreview(const Firm &firm)
{
    // Firms without a proposal get no preview; the first 500 characters are logged for checking
    // what the model wrote.
    if (!ProposalsScreenState::hasProposal(firm))
        return;
    const QString proposal = *firm.commercialProposal;
    print(u"Showing proposal preview for firm: "_s + firm.name);
    print(u"Proposal content length: "_s + QString::number(proposal.size()));
    print(u"Proposal content preview: "_s + proposal.left(500));

    QDialog *dialog = makeDialog(this, u"Коммерческое предложение для "_s + firm.name, u"proposalPreviewDialog"_s);
    const QWidget *host = window();
    // 80% of the screen's window in each dimension.
    dialog->resize(host->width() * 8 / 10, host->height() * 8 / 10);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(boldLabel(u"Предпросмотр КП:"_s));
    auto *frame = new QFrame;
    frame->setObjectName(u"previewFrame"_s);
    frame->setStyleSheet(u"QFrame#previewFrame { border: 1px solid #bdbdbd; border-radius: 6px; }"_s);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(ProposalPreview::buildBeautifulPreview(proposal, ProposalPreview::OptionSet::ProposalsScreen));
    layout->addWidget(frame, 1);
    auto *note = new QLabel(u"Для полного просмотра нажмите \"Открыть в браузере\""_s);
    note->setStyleSheet(u"color: grey; font-size: 11px;"_s);
    layout->addWidget(note);
    auto *buttons = new QDialogButtonBox;
    QPushButton *close = buttons->addButton(u"Закрыть"_s, QDialogButtonBox::RejectRole);
    QPushButton *browser = buttons->addButton(u"Открыть в браузере"_s, QDialogButtonBox::ActionRole);
    QPushButton *edit = buttons->addButton(u"Редактировать"_s, QDialogButtonBox::ActionRole);
    close->setObjectName(u"closeButton"_s);
    browser->setObjectName(u"openInBrowserButton"_s);
    edit->setObjectName(u"editButton"_s);
    layout->addWidget(buttons);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog is passed as a QPointer: it may be closed and deleted while the browser document
    // is still being prepared.
    connect(browser, &QPushButton::clicked, dialog, [this, firm, dialog] { openProposalInBrowser(firm, QPointer<QDialog>(dialog)); });
    connect(edit, &QPushButton::clicked, dialog, [this, firm, dialog] {
        // The preview is closed first, so the edit dialog does not open on top of another modal
        // dialog.
        dialog->reject();
        generateManually(firm);
    });
    dialog->open();
}

// Builds the browser document on a worker thread and writes it atomically to the documents folder.
// It then opens the file in the default browser and closes the preview if it still exists. Any
// failure, including a firm without an id, is logged and shown in the message bar.
QCoro::Task<void> ProposalsScreen::openProposalInBrowser(Firm firm, QPointer<QDialog> dialogToClose)
{
    QPointer<ProposalsScreen> self(this);
    try {
        if (!firm.id)
            throw AppError(u"у фирмы нет номера"_s);
        // Reading a big proposal as a browser does takes seconds: never on the window's thread.
        const QString document =
            co_await QtConcurrent::run(&BrowserPreview::document, firm.commercialProposal.value_or(QString()));
        // The screen may be destroyed during the worker's run; nothing after this point may touch
        // it without this check.
        if (!self)
            co_return;
        const QString path = Folders::documentsPath() + u'/' + previewFileName(*firm.id);
        // Written whole or not at all: an interrupted write leaves the earlier file.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw AppError(path + u": "_s + file.errorString());
        // Applied to the open file before any content is written.
        Folders::makePrivate(file);
        file.write(document.toUtf8());
        if (!file.commit())
            throw AppError(path + u": "_s + file.errorString());
        // Opened only after a successful commit, so the browser never reads a half-written file.
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        if (dialogToClose)
            dialogToClose->accept();
    } catch (const std::exception &error) {
        print(u"Error opening proposal in browser: "_s + errorText(error));
        // The message is shown only when the screen still exists and is visible.
        if (self && isVisible())
            MessageBar::show(this, u"Ошибка при открытии в браузере: "_s + errorText(error), MessageBar::Kind::Error);
    }
}

void ProposalsScreen::generateManually(const Firm &firm)
{
    // The save needs the firm's id, so a firm without one gets no dialog.
    if (!firm.id)
        return;
    QDialog *dialog = makeDialog(this, u"Редактировать КП для "_s + firm.name, u"manualProposalDialog"_s);
    dialog->resize(640, 420);
    auto *layout = new QVBoxLayout(dialog);
    auto *field = new TextArea(firm.commercialProposal.value_or(QString()));
    field->setObjectName(u"proposalText"_s);
    field->setPlaceholderText(u"Введите текст коммерческого предложения"_s);
    // Room for about ten lines of text plus 12 px for the frame.
    field->setMinimumHeight(field->fontMetrics().lineSpacing() * 10 + 12);
    layout->addWidget(field, 1);
    auto *buttons = new DialogButtonBox(dialog, u"Сохранить"_s);
    QPushButton *save = buttons->confirmButton();
    save->setObjectName(u"saveButton"_s);
    layout->addWidget(buttons);
    const qint64 firmId = *firm.id;
    connect(save, &QPushButton::clicked, dialog, [this, dialog, field, firmId, buttons] {
        // The buttons are disabled so a second click cannot start a second save. The dialog stays
        // open until the save has finished.
        buttons->setEnabled(false);
        saveManual(dialog, firmId, field->toPlainText());
    });
    dialog->open();
}

QCoro::Task<void> ProposalsScreen::saveManual(QPointer<QDialog> dialog, qint64 firmId, QString text)
{
    QPointer<ProposalsScreen> self(this);
    auto saving = m_state->saveManualProposal(firmId, std::move(text));
    // The screen and the dialog are each checked after the wait, since either may be gone by then.
    co_await std::move(saving);
    if (!self)
        co_return;
    if (dialog)
        dialog->accept();
}

// Loads the templates and the LLM configuration, then opens the generation dialog. A failed
// template load is only logged, and the dialog then opens with no templates. The firm is marked
// generating before the configuration loads, and the dialog's rejected handler removes the mark
// again.
QCoro::Task<void> ProposalsScreen::generateWithDeepSeek(Firm firm)
{
    if (!firm.id)
        co_return;
    QPointer<ProposalsScreen> self(this);
    QList<EmailTemplate> templates;
    try {
        templates = co_await ProposalsScreenState::loadTemplatesForDialog();
    } catch (const std::exception &error) {
        print(u"Error loading templates: "_s + errorText(error));
    }
    if (!self)
        co_return;
    // Marked before the second wait, so the card shows its busy state while the configuration
    // loads.
    m_state->markGenerating(*firm.id);
    LLMConfig config = co_await LLMService::loadConfig();
    if (!self)
        co_return;
    openGenerationDialog(std::move(firm), std::move(templates), std::move(config));
}

// Shows the template choice with a preview, the firm data to be sent, the request sample, the
// endpoint and the masked key. Start accepts the dialog and hands the firm and the template's HTML
// to the state. Every rejection unmarks the firm.
void ProposalsScreen::openGenerationDialog(Firm firm, QList<EmailTemplate> templates, LLMConfig config)
{
    QDialog *dialog = makeDialog(this, u"Генерация КП с DeepSeek для "_s + firm.name, u"generationDialog"_s);
    dialog->resize(640, 620);
    auto *outer = new QVBoxLayout(dialog);
    auto *scroll = new QScrollArea;
    scroll->setAccessibleName(dialog->windowTitle());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    layout->addWidget(boldLabel(u"Выберите шаблон:"_s));
    auto *choice = new QComboBox;
    choice->setObjectName(u"dialogTemplateChoice"_s);
    choice->setPlaceholderText(u"Шаблон"_s);
    choice->setAccessibleName(u"Шаблон"_s);
    choice->view()->setAccessibleName(u"Шаблон"_s);
    for (const EmailTemplate &entry : templates)
        choice->addItem(entry.name);
    layout->addWidget(choice);
    auto *templateCaption = boldLabel(u"Предпросмотр шаблона:"_s);
    auto *templatePreview = framedText({}, false);
    templatePreview->setObjectName(u"templatePreview"_s);
    layout->addWidget(templateCaption);
    layout->addWidget(templatePreview);

    layout->addWidget(boldLabel(u"Данные фирмы для отправки:"_s));
    const auto value = [](const std::optional<QString> &text, const QString &absent) { return text.value_or(absent); };
    const QStringList lines = {
        u"Название: "_s + firm.name,
        u"Email: "_s + value(firm.email, u"Не указан"_s),
        u"Адрес: "_s + value(firm.address, u"Не указан"_s),
        u"Город: "_s + value(firm.city, u"Не указан"_s),
        u"Описание: "_s + value(firm.description, u"Не указано"_s),
        u"Рубрики: "_s + value(firm.rubrics, u"Не указаны"_s),
        u"Телефон: "_s + value(firm.phone, u"Не указан"_s),
        u"Веб-сайт: "_s + value(firm.website, u"Не указан"_s),
    };
    for (const QString &line : lines) {
        auto *label = new QLabel(line);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addWidget(boldLabel(u"Шаблон запроса к API:"_s));
    auto *request = framedText({}, true);
    request->setObjectName(u"sampleRequest"_s);
    layout->addWidget(request);
    auto *endpoint = new QLabel(u"Точка подключения: "_s + config.apiUrl);
    endpoint->setTextFormat(Qt::PlainText);
    endpoint->setObjectName(u"endpointLine"_s);
    layout->addWidget(endpoint);
    // The key is shown as one bullet per character, so only its length is visible.
    auto *key = new QLabel(u"API ключ: "_s + QString(config.apiKey.size(), QChar(0x2022)));
    key->setTextFormat(Qt::PlainText);
    key->setObjectName(u"keyLine"_s);
    layout->addWidget(key);
    layout->addStretch(1);

    auto *buttons = new DialogButtonBox(dialog, u"Начать генерацию"_s, u"Закрыть"_s);
    QPushButton *close = buttons->cancelButton();
    QPushButton *start = buttons->confirmButton();
    close->setObjectName(u"closeButton"_s);
    start->setObjectName(u"startGenerationButton"_s);
    outer->addWidget(buttons);

    // Combo items were added in the template list's order, so the combo index maps straight into
    // the captured copy of the list.
    const auto chosen = [choice, templates]() -> std::optional<EmailTemplate> {
        const int index = choice->currentIndex();
        if (index >= 0 && index < templates.size())
            return templates.at(index);
        return std::nullopt;
    };
    const auto refresh = [=] {
        const std::optional<EmailTemplate> entry = chosen();
        templateCaption->setVisible(entry.has_value());
        templatePreview->setVisible(entry.has_value());
        templatePreview->setText(entry ? cut200(entry->htmlContent) : QString());
        request->setText(sampleRequest(firm, entry));
        // With zero or one template, start needs no choice; with several it waits for one.
        start->setEnabled(templates.size() <= 1 || entry.has_value());
    };
    // A single template is selected at once; otherwise the combo starts on its placeholder.
    if (templates.size() == 1) {
        choice->setCurrentIndex(0);
        print(u"Auto-selected template: "_s + templates.first().name);
    } else {
        choice->setCurrentIndex(-1);
    }
    refresh();
    // Connected after the initial selection, so setting up the dialog logs no "selected" lines.
    connect(choice, &QComboBox::currentIndexChanged, dialog, [=](int index) {
        if (index >= 0 && index < templates.size()) {
            print(u"Template selected: "_s + templates.at(index).name);
            print(u"Template id: "_s + QString::number(templates.at(index).id.value_or(-1)));
        }
        refresh();
    });

    const qint64 firmId = *firm.id;
    QPointer<ProposalsScreen> self(this);
    // Closing by the button, Escape or the window's close leaves no hourglass behind.
    connect(dialog, &QDialog::rejected, this, [self, firmId] {
        if (self)
            self->m_state->unmarkGenerating(firmId);
    });
    // Start accepts instead of rejecting, so the generating mark stays for the state's run. With
    // no template, html stays nullopt.
    connect(start, &QPushButton::clicked, dialog, [=] {
        const std::optional<EmailTemplate> entry = chosen();
        std::optional<QString> html;
        if (entry)
            html = entry->htmlContent;
        else if (templates.size() == 1)
            html = templates.first().htmlContent;
        dialog->accept();
        if (self)
            self->m_state->generateForFirm(firm, html);
    });
    dialog->open();
}

void ProposalsScreen::regenerateAllProposals()
{
    // A second confirmation cannot open while a run is in progress.
    if (m_state->isReformatting())
        return;
    auto *box = new QMessageBox(QMessageBox::Question, u"Перегенерировать все КП"_s,
                                u"Вы уверены, что хотите перегенерировать все коммерческие предложения с новым "
                                u"форматированием? Это может занять некоторое время."_s,
                                QMessageBox::NoButton, this);
    box->setObjectName(u"reformatConfirmDialog"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(u"Отмена"_s, QMessageBox::RejectRole);
    QPushButton *go = box->addButton(u"Перегенерировать"_s, QMessageBox::AcceptRole);
    go->setObjectName(u"confirmReformatButton"_s);
    // The run starts only from the confirm button; Cancel just closes the box, which deletes
    // itself.
    connect(go, &QPushButton::clicked, this, [this] { runReformat(); });
    box->open();
}

// Shows a modal progress dialog that cannot be dismissed while the state regenerates all
// proposals. Its text is updated from the state's progress callback. The dialog is removed when
// the work ends, if the screen still exists.
QCoro::Task<void> ProposalsScreen::runReformat()
{
    QPointer<ProposalsScreen> self(this);
    // The custom hint with only the title hint asks for a title bar without the system buttons, so
    // the window cannot be closed from there.
    QPointer<QDialog> progress = new QDialog(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    progress->setObjectName(u"reformatProgressDialog"_s);
    progress->setWindowTitle(u"Перегенерация КП"_s);
    progress->setModal(true);
    auto *layout = new QVBoxLayout(progress);
    auto *spinner = new QProgressBar;
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    spinner->setRange(0, 0);
    layout->addWidget(spinner);
    auto *text = new QLabel(u"Пожалуйста, подождите..."_s);
    text->setObjectName(u"progressText"_s);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    // Escape would close it while the work goes on.
    connect(progress, &QDialog::rejected, progress, [progress] {
        if (progress)
            progress->show();
    });
    progress->open();

    // The callback may fire after the dialog is gone; text is a child of progress, so checking
    // progress also covers the label.
    auto work = m_state->regenerateAllProposals([progress, text](int done, int total, const QString &name) {
        if (progress)
            text->setText(u"Обработано: "_s + QString::number(done) + u" из "_s + QString::number(total)
                          + u"\nТекущая фирма: "_s + name);
    });
    co_await std::move(work);
    if (!self)
        co_return;
    if (progress) {
        progress->hide();
        // Deleted later, in case the call comes from inside one of the dialog's own event
        // handlers.
        progress->deleteLater();
    }
}

// Brings a firm's card to the centre of the list with an animation. It waits for the lead time,
// and on the first request for a firm it also waits the new-key time. It then builds cards up to
// the firm and lays out the list so the card's position is known. Finally it animates the scroll
// bar and sets the exact value at the end. Each wait is followed by a check that the screen still
// exists.
QCoro::Task<void> ProposalsScreen::scrollToFirm(Firm firm)
{
    QPointer<ProposalsScreen> self(this);
    const qint64 id = firm.id.value_or(-1);
    // The pacing is copied, so a change to m_scrollPacing during the waits does not alter this
    // run.
    const ScrollPacing pacing = m_scrollPacing;
    co_await Delay::wait(pacing.lead);
    if (!self)
        co_return;
    // m_firmKeys records every firm id already scrolled to; only the first request for an id gets
    // the extra wait.
    if (!m_firmKeys.contains(id)) {
        m_firmKeys.insert(id);
        print(u"Scroll to "_s + firm.name + u" ("_s + QString::number(id) + u"): key made"_s);
        co_await Delay::wait(pacing.newKey);
        if (!self)
            co_return;
    } else {
        print(u"Scroll to "_s + firm.name + u" ("_s + QString::number(id) + u"): key found"_s);
    }
    const qsizetype index = m_shownIds.indexOf(id);
    // A firm filtered out, or a list that is hidden behind the empty page, is not scrolled to.
    if (index < 0 || !m_list->isVisible()) {
        print(u"Scroll to "_s + firm.name + u": not in the list or the list is not shown"_s);
        co_return;
    }
    // The list builds its cards a batch at a time: build up to this one, then centre it.
    while (m_cardList.size() <= index)
        buildMoreCards();
    ProposalFirmCard *card = m_cardList.at(index);
    // Cards just built have no place yet: the list lays them out on a later turn of the
    // event loop. Size the content now so that the card's place and the scroll range are known.
    QWidget *content = m_list->widget();
    content->layout()->activate();
    // The content takes the viewport's width and at least its height. This gives the scroll bar a
    // range that matches the built cards.
    content->resize(m_list->viewport()->width(), std::max(content->sizeHint().height(), m_list->viewport()->height()));
    QScrollBar *bar = m_list->verticalScrollBar();
    // Centres the card and clamps the value to the scroll range. For example, y 1000, height 100
    // and a viewport of 400 give 1000 + 50 - 200 = 850, if that is within the maximum.
    const int target = std::clamp(card->y() + card->height() / 2 - m_list->viewport()->height() / 2, 0, bar->maximum());
    print(u"Scroll to "_s + firm.name + u": index "_s + QString::number(index) + u", offset "_s + QString::number(target));
    // The animation is parented to the bar and deletes itself when stopped, so it is held through
    // a QPointer that becomes null once it is gone.
    QPointer<QPropertyAnimation> animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(static_cast<int>(pacing.animation.count()));
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    co_await Delay::wait(pacing.animation);
    if (!self)
        co_return;
    // The animation's frames follow the display's rate: a wait as short as one frame can end
    // before it has moved at all, and the firm must be in view when the request starts.
    if (animation)
        animation->stop();
    m_list->verticalScrollBar()->setValue(target);
}

} // namespace quillora
