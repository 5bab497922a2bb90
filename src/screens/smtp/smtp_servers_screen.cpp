#include "screens/smtp/smtp_servers_screen.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "screens/common/card.h"
#include "screens/common/card_list_page.h"
#include "screens/common/card_row.h"
#include "screens/common/message_bar.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "screens/smtp/smtp_server_dialog.h"
#include "states/smtp_server_form.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

SmtpServersScreen::SmtpServersScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"smtpServersScreen"_s);

    auto *topBar = new TopBar(u"SMTP серверы"_s);
    QToolButton *add = topBar->addAction(u"add"_s, u"Добавить SMTP сервер"_s);
    add->setObjectName(u"addServerButton"_s);
    connect(add, &QToolButton::clicked, this, [this] { showAddEditDialog(); });

    m_body = new CardListPage(u"serverList"_s);
    m_body->setListName(u"SMTP серверы"_s);

    auto *help = new Card(u"Инструкция по настройке SMTP серверов:"_s, u"help_outline"_s);
    help->setTone(Card::Tone::Info);
    help->setProperty("smtpHelp", true);
    auto *helpBody = plainLabel(helpText());
    helpBody->setObjectName(u"smtpHelpText"_s);
    helpBody->setWordWrap(true);
    helpBody->setTextInteractionFlags(Qt::TextSelectableByMouse);
    help->addWidget(helpBody);
    m_body->addBelowCards(help);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(topBar);
    layout->addWidget(m_body, 1);
    rebuild();
}

SmtpServersScreen::~SmtpServersScreen() = default;

QString SmtpServersScreen::helpText()
{
    const QString q = u"\""_s;
    return QStringList{
        u"Название - абсолютно любое."_s,
        u"Хост - если для яндекса, то smtp.yandex.ru"_s,
        u"Порт - если для яндекса 465,"_s,
        u"Имя пользователя - Если для яндекса, то ваш email полностью, например ivanov@yandex.ru"_s,
        u"Шифрование - Если для яндекса (порт 465), то SSL"_s,
        u"Пароль - если для яндекса настраиваете, то это НЕ пароль от аккаунта, а: Захождите в свою "
        u"веб-почту на Яндексе, Настройки кнопка слева внизу, затем выбираете "_s
            + q + u"Все настройки"_s + q + u", затем "_s + q + u"Безопасность"_s + q
            + u", затем на тексте "_s + q
            + u"Включите и создайте пароли приложений, чтобы повысить безопасность при использовании "
              u"альтернативных почтовых программ."_s
            + q + u" - кликаете на "_s + q
            + u"Пароли приложений. И на вновь открышейся странице выбираете: "_s + q
            + u"Создать пароль приложения Выберите, к каким данным нужно предоставить доступ Почта IMAP, "
              u"POP3, SMTP"_s
            + q + u", вводите его название, и он вам выдаст пароль."_s,
        u"Email отправителя - тот же что и имя пользователя."_s,
    }.join(u'\n');
}

void SmtpServersScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loadStarted) {
        m_loadStarted = true;
        loadSmtpServers();
    }
}

QCoro::Task<void> SmtpServersScreen::loadSmtpServers()
{
    QPointer<SmtpServersScreen> self(this);
    m_loading = true;
    rebuild();
    try {
        QList<SmtpServer> servers = co_await SmtpServerDao().getAllSmtpServers();
        if (!self)
            co_return;
        m_servers = std::move(servers);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        Console::print(u"[SmtpServersScreen] Error loading SMTP servers: "_s + errorText(error));
        showMessage(u"Ошибка загрузки SMTP серверов"_s);
    }
    m_loading = false;
    rebuild();
}

void SmtpServersScreen::rebuild()
{
    m_body->showPage(m_loading ? CardListPage::Page::Loading : CardListPage::Page::List);
    m_body->clearCards();
    for (const SmtpServer &server : std::as_const(m_servers))
        m_body->addCard(buildServerCard(server));
}

QWidget *SmtpServersScreen::buildServerCard(const SmtpServer &server)
{
    auto *card = new Card;
    card->setProperty("serverId", server.id ? QVariant(*server.id) : QVariant());
    auto *row = new CardRow(card);
    // Host names and titles stay on one line each.
    QLabel *name = row->addText(server.name, u"CardTitle"_s);
    name->setWordWrap(false);
    name->setProperty("role", u"serverName"_s);
    QLabel *address = row->addText(server.host + u':' + QString::number(server.port), {}, true);
    address->setWordWrap(false);
    address->setProperty("role", u"serverAddress"_s);

    QToolButton *edit = row->addButton(u"editServerButton"_s, u"edit"_s, Theme::primary(), u"Редактировать"_s);
    connect(edit, &QToolButton::clicked, this, [this, server] { showAddEditDialog(server); });
    QToolButton *remove = row->addButton(u"deleteServerButton"_s, u"delete"_s, Theme::error(), u"Удалить"_s);
    const std::optional<qint64> id = server.id;
    connect(remove, &QToolButton::clicked, this, [this, id] { deleteSmtpServer(id.value_or(0)); });
    return card;
}

void SmtpServersScreen::showAddEditDialog(const std::optional<SmtpServer> &server)
{
    if (m_dialog)
        m_dialog->deleteLater();
    m_editingServer = server;
    const SmtpServerForm form = server ? SmtpServerForm::fromServer(*server) : SmtpServerForm();
    const QString title = server ? u"Редактировать SMTP сервер"_s : u"Добавить SMTP сервер"_s;
    m_dialog = new SmtpServerDialog(title, form, this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &SmtpServerDialog::saveRequested, this, [this] { saveSmtpServer(); });
    m_dialog->open();
}

QCoro::Task<void> SmtpServersScreen::saveSmtpServer()
{
    QPointer<SmtpServersScreen> self(this);
    QPointer<SmtpServerDialog> dialog = m_dialog;
    if (!dialog)
        co_return;
    const SmtpServerForm form = dialog->form();
    if (!form.hasRequiredFields()) {
        showMessage(SmtpServerForm::requiredFieldsText());
        co_return;
    }
    SmtpServer server;
    try {
        server = form.toServer(m_editingServer);
    } catch (const AppError &error) {
        Console::print(u"[SmtpServersScreen] Error saving SMTP server: "_s + error.message());
        showMessage(u"Ошибка сохранения SMTP сервера: "_s + error.message());
        co_return;
    }
    dialog->setSaving(true);
    try {
        if (m_editingServer)
            co_await SmtpServerDao().updateSmtpServer(server);
        else
            co_await SmtpServerDao().insertSmtpServer(server);
        if (!self)
            co_return;
        if (dialog)
            dialog->accept();
        loadSmtpServers();
        showMessage(u"SMTP сервер сохранен"_s);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (dialog)
            dialog->setSaving(false);
        Console::print(u"[SmtpServersScreen] Error saving SMTP server: "_s + errorText(error));
        showMessage(u"Ошибка сохранения SMTP сервера"_s);
    }
}

QCoro::Task<void> SmtpServersScreen::deleteSmtpServer(qint64 id)
{
    QPointer<SmtpServersScreen> self(this);
    try {
        co_await SmtpServerDao().deleteSmtpServer(id);
        if (!self)
            co_return;
        loadSmtpServers();
        showMessage(u"SMTP сервер удален"_s);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        Console::print(u"[SmtpServersScreen] Error deleting SMTP server: "_s + errorText(error));
        showMessage(u"Ошибка удаления SMTP сервера"_s);
    }
}

void SmtpServersScreen::showMessage(const QString &text)
{
    MessageBar::show(this, text);
}

} // namespace quillora
