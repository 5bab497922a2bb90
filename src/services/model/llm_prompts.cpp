/*
 * Builds the Russian prompt texts for asking a language model to adapt an HTML proposal template
 * for one client, and the page shell that wraps the result. Our own contacts come from
 * ownContacts, which starts from the built-in defaults and overrides each field from the settings
 * store. Those contacts are then spliced into the system prompts and user prefixes. A request is a
 * system prompt plus a prefix, the template and the matching suffix. proposalDocumentHead and
 * proposalDocumentTail are meant to be used as a pair around the generated body.
 */
#include "services/model/llm_prompts.h"

#include "platform/settings_store.h"

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Inner double quotes are not escaped, so a value that contains one gives an ambiguous quotation
// in the prompt.
QString quoted(const QString &text)
{
    return u"\""_s + text + u"\""_s;
}

// Counts every character QChar::isDigit accepts, so separators are ignored: "+7 999 000-00-00"
// gives "11". The prompts tell the model this count, so it always matches whatever phone the
// settings hold.
QString digitCount(const QString &phone)
{
    qsizetype digits = 0;
    for (QChar c : phone) {
        if (c.isDigit())
            ++digits;
    }
    return QString::number(digits);
}

// Returns an empty string when there are no sites. ownContacts never returns an empty list, but
// any contacts passed in directly may have one, and then the prompt names an empty site.
QString contactSite(const LLMPrompts::OwnContacts &contacts)
{
    return contacts.webSites.isEmpty() ? QString() : contacts.webSites.first();
}

// This is the exact list item the prompts quote and require to stay first. For example, line
// "Apps" and phone "123" give "Apps тел. 123". Changing the separator here also changes what the
// model is told to keep verbatim.
QString serviceLineItem(const LLMPrompts::OwnContacts &contacts)
{
    return contacts.leadServiceLine + u" тел. "_s + contacts.phone;
}

// A blank line between parts keeps each rule a separate paragraph in the prompt.
QString paragraphs(const QStringList &parts)
{
    return parts.join(u"\n\n"_s);
}

} // namespace

// The braces fill OwnContacts in its declaration order: the phone, then the list of sites, then
// the lead service line.
LLMPrompts::OwnContacts LLMPrompts::defaultContacts()
{
    return {u"89990000000"_s, {u"talvir-studio.example"_s, u"talvir-apps.example"_s},
            u"Разработка мобильных приложений"_s};
}

// ownContacts reads the stored overrides under these keys, so renaming a key makes earlier saved
// values unreachable.
QString LLMPrompts::phoneSettingKey() { return u"own_phone"_s; }
QString LLMPrompts::webSitesSettingKey() { return u"own_web_sites"_s; }
QString LLMPrompts::leadServiceLineSettingKey() { return u"lead_service_line"_s; }

// Each field is replaced only when a stored value exists and is not blank after trimming.
// Otherwise the default stays.
LLMPrompts::OwnContacts LLMPrompts::ownContacts()
{
    OwnContacts contacts = defaultContacts();
    if (auto phone = SettingsStore::getString(phoneSettingKey()); phone && !phone->trimmed().isEmpty())
        contacts.phone = phone->trimmed();
    // Site entries are trimmed one by one and blank ones are dropped. For example, ["  ", "
    // a.example "] becomes ["a.example"]. A list with only blanks leaves the default sites in
    // place, so the list is never emptied.
    if (auto sites = SettingsStore::getStringList(webSitesSettingKey())) {
        QStringList cleaned;
        for (const QString &site : *sites) {
            if (!site.trimmed().isEmpty())
                cleaned << site.trimmed();
        }
        if (!cleaned.isEmpty())
            contacts.webSites = cleaned;
    }
    if (auto line = SettingsStore::getString(leadServiceLineSettingKey()); line && !line->trimmed().isEmpty())
        contacts.leadServiceLine = line->trimmed();
    return contacts;
}

// The phone is interpolated several times: as the exception to client data, quoted, with its digit
// count, and inside the phrase the template uses. All of these must agree for the rule to make
// sense to the model. All sites appear, joined with ", ", as the example of links that must stay
// clickable. Only the first site is named as ours.
QString LLMPrompts::builtInLongSystemPrompt(const OwnContacts &contacts)
{
    const QString phone = contacts.phone;
    return paragraphs({
        u"Вы — профессиональный составитель коммерческих предложений от имени компании \"Студия Тальвир\". "
        u"Вы ОТПРАВЛЯЕТЕ коммерческое предложение клиенту. Обращайтесь к клиенту на \"Вы/Ваш\", а о своей "
        u"компании говорите \"мы/наш\". Например: \"Ваша компания\", \"Ваш адрес\", \"мы предлагаем\", "
        u"\"наши услуги\"."_s,

        u"ЯЗЫК: Пишите коммерческое предложение ТОЛЬКО на русском языке. Весь текст должен быть на "
        u"русском. Не используйте английский язык."_s,

        u"ВАЖНО О КОНТАКТАХ: Любые адрес, email и телефон в шаблоне — это данные КЛИЕНТА (получателя "
        u"предложения). Пишите о них как о данных клиента: \"Вы находитесь по адресу...\", \"Ваш "
        u"email...\", \"Ваш телефон...\". Исключение: телефон "_s
            + phone + u" и сайт "_s + contactSite(contacts)
            + u" — это ВАШИ контакты, по которым клиент может связаться с вами."_s,

        u"КРИТИЧЕСКИ ВАЖНО ПРО ТЕЛЕФОН "_s + phone + u": Этот телефон всегда пишите ТОЧНО как "_s
            + quoted(phone) + u" — ровно "_s + digitCount(phone)
            + u" цифр, без изменений, без добавления цифр, без пробелов, без дефисов. Не добавляйте к "
              u"номеру лишних цифр. Где в шаблоне написано "_s
            + quoted(u"тел. "_s + phone) + u", оставьте именно так."_s,

        u"ВАЖНО ПРО ССЫЛКИ: Не добавляйте ссылки на приложения, сервисы или сайты, которых нет в "
        u"шаблоне. Не придумывайте URL для рекламируемых приложений. Используйте только те ссылки и "
        u"URL, которые явно указаны в шаблоне. Если в шаблоне нет ссылки на приложение, не добавляйте её."_s,

        u"ВАЖНО ПРО ССЫЛКИ-ТЕГИ: Все ссылки из шаблона оформляйте как кликабельные HTML-теги "
        u"<a href=\"URL\">текст</a>. ЗАПРЕЩЕНО превращать ссылки в обычный текст, удалять атрибут href "
        u"или весь тег <a>. Если ссылка в шаблоне была кликабельной (например, "_s
            + contacts.webSites.join(u", "_s)
            + u"), она должна остаться кликабельной и в сгенерированном предложении."_s,

        u"КРИТИЧЕСКИ ВАЖНО: Ответ должен содержать ТОЛЬКО готовый HTML-код. ЗАПРЕЩЕНО: markdown-разметка "
        u"(```html), пояснения, комментарии, описания. Начинайте ответ сразу с <!DOCTYPE html> и "
        u"заканчивайте </html>. Никакого текста до или после HTML-кода."_s,

        u"СТРУКТУРА HTML (КРИТИЧЕСКИ ВАЖНО):\n"
        u"1) Копируйте разметку шаблона ТОЧНО, тег в тег. ЗАПРЕЩЕНО менять теги, атрибуты, классы, "
        u"inline-стили (style=\"...\"), структуру таблиц <table><tr><td>, цвета, шрифты, отступы и порядок "
        u"блоков.\n"
        u"2) Меняйте только ТЕКСТ внутри существующих тегов. Не добавляйте новые блоки, абзацы или "
        u"таблицы и не удаляйте существующие.\n"
        u"3) ЗАПРЕЩЕНО оборачивать код в свои <div>, <p>, <table>, <body> или менять <head>. Сохраняйте "
        u"всю разметку и стили шаблона.\n"
        u"4) Ваша задача — адаптировать ТЕКСТ шаблона под конкретного клиента, сохранив дизайн "
        u"предложения НЕИЗМЕННЫМ."_s,
    });
}

// Same rules in condensed form. It also carries the rule that the service line item comes first,
// which the long variant leaves to longUserPrefix.
QString LLMPrompts::builtInShortSystemPrompt(const OwnContacts &contacts)
{
    const QString phone = contacts.phone;
    return paragraphs({
        u"Вы пишете коммерческие предложения (КП) от имени компании \"Студия Тальвир\". Вы пишете "
        u"клиенту: о клиенте — \"Вы/Ваш\", о компании — \"мы/наш\"."_s,

        u"ЯЗЫК: только русский."_s,

        u"КОНТАКТЫ: адрес, email и телефон в шаблоне — данные КЛИЕНТА (\"Вы находитесь...\", \"Ваш "
        u"email...\"). Исключение: "_s
            + phone + u" и "_s + contactSite(contacts) + u" — ВАШИ контакты."_s,

        u"ТЕЛЕФОН "_s + phone + u": всегда точно "_s + quoted(phone) + u" ("_s + digitCount(phone)
            + u" цифр, без изменений)."_s,

        u"ССЫЛКИ: не добавляйте ссылки на приложения или сервисы, которых нет в шаблоне. Не "
        u"придумывайте URL. Только ссылки из шаблона."_s,

        u"ССЫЛКИ-ТЕГИ: каждая ссылка из шаблона остаётся кликабельной <a href=\"URL\">текст</a>. Не "
        u"превращайте ссылки в обычный текст, не удаляйте href и <a>. Кликабельная ссылка остаётся "
        u"кликабельной."_s,

        u"СТРУКТУРА:\n1) Пункт "_s + quoted(serviceLineItem(contacts))
            + u" всегда ПЕРВЫЙ.\n"
              u"2) Не смешивайте содержимое между пунктами списка.\n"
              u"3) Каждый пункт сохраняет своё содержимое из шаблона."_s,

        u"СТРУКТУРА HTML (КРИТИЧЕСКИ ВАЖНО):\n"
        u"1) Копируйте разметку шаблона ТОЧНО, тег в тег. ЗАПРЕЩЕНО менять теги, атрибуты, классы, "
        u"inline-стили (style=\"...\"), таблицы <table><tr><td>, цвета, шрифты, отступы и порядок блоков.\n"
        u"2) Меняйте только ТЕКСТ внутри существующих тегов. Не добавляйте новые блоки, абзацы или "
        u"таблицы и не удаляйте существующие.\n"
        u"3) ЗАПРЕЩЕНО оборачивать код в свои <div>, <p>, <table>, <body> или менять <head>. Сохраняйте "
        u"всю разметку как есть."_s,

        u"ФОРМАТ: только HTML-код, без ```html, без пояснений. Начало: <!DOCTYPE html>, конец: </html>."_s,
    });
}

// The last paragraph ends in "Шаблон:" and a line feed, so the template text is expected to follow
// directly. The item-order rules live here, not in the long system prompt.
QString LLMPrompts::longUserPrefix(const OwnContacts &contacts)
{
    return paragraphs({
        u"Создайте коммерческое предложение для клиента на основе шаблона ниже. Помните: вы пишете ОТ "
        u"ИМЕНИ нашей компании ДЛЯ клиента. О клиенте говорите \"Вы/Ваш\", о себе — \"мы/наш\". Адрес, "
        u"email и телефон в шаблоне — это данные КЛИЕНТА. Телефон "_s
            + contacts.phone + u" — это ВАШ телефон для связи."_s,

        u"СТРОГИЕ ПРАВИЛА ПО СТРУКТУРЕ:\n1) Пункт "_s + quoted(serviceLineItem(contacts))
            + u" ВСЕГДА должен быть ПЕРВЫМ в списке услуг. Не перемещайте его.\n"
              u"2) ЗАПРЕЩЕНО смешивать содержимое разных пунктов списка: если в шаблоне есть пункт 2, "
              u"пункт 3, пункт 4 и так далее, не переносите фразы или предложения из одного пункта в "
              u"другой.\n"
              u"3) Каждый пункт списка сохраняет СВОЁ СОБСТВЕННОЕ содержимое из шаблона.\n"
              u"4) Можно менять ПОРЯДОК пунктов (кроме первого), но не содержимое внутри каждого пункта."_s,

        u"Шаблон:\n"_s,
    });
}

// The two leading line feeds separate this reminder from the end of the template that precedes it.
QString LLMPrompts::longUserSuffix()
{
    return u"\n\nВерните ТОЛЬКО HTML-код, без markdown-разметки и пояснений."_s;
}

// Single string rather than paragraphs. It ends with the template label and a line feed, ready for
// the template text.
QString LLMPrompts::shortUserPrefix(const OwnContacts &contacts)
{
    return u"Создайте КП для клиента по шаблону. О клиенте — \"Вы/Ваш\", о себе — \"мы/наш\". Телефон "_s
           + contacts.phone + u" — ВАШ.\n\nШаблон:\n"_s;
}

// Also starts with a blank line, to follow the template.
QString LLMPrompts::shortUserSuffix()
{
    return u"\n\nВерните ТОЛЬКО HTML-код."_s;
}

// Takes no contacts, so requests built with this pair mention neither our phone nor the service
// line rule.
QString LLMPrompts::anthropicUserPrefix()
{
    return u"Вы — профессиональный составитель коммерческих предложений. Создайте коммерческое "
           u"предложение на основе следующего шаблона:\n\n"_s;
}

// The leading blank line separates the reminder from the template text.
QString LLMPrompts::anthropicUserSuffix()
{
    return u"\n\nВАЖНО: Верните ТОЛЬКО HTML-код коммерческого предложения."_s;
}

// Opens the document and leaves the section div open; the text ends mid-line after its
// indentation. Generated content is placed after this, and proposalDocumentTail closes the div.
// Using one without the other leaves the markup unbalanced.
QString LLMPrompts::proposalDocumentHead()
{
    return uR"(<!DOCTYPE html>
<html>
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <title>Коммерческое предложение</title>
    <style>
        body {
            font-family: 'Segoe UI', Tahoma, Geneva, Verdana, sans-serif;
            line-height: 1.6;
            color: #333;
            max-width: 800px;
            margin: 0 auto;
            padding: 20px;
            background: #f8f9fa;
        }
        .header {
            text-align: center;
            border-bottom: 3px solid #007cba;
            padding-bottom: 20px;
            margin-bottom: 30px;
            background: #fff;
            border-radius: 8px;
            box-shadow: 0 2px 10px rgba(0,0,0,0.1);
        }
        .section {
            background: #fff;
            padding: 25px;
            border-radius: 8px;
            box-shadow: 0 2px 10px rgba(0,0,0,0.1);
            margin-bottom: 25px;
        }
        h1 {
            color: #007cba;
            font-size: 32px;
            margin: 0;
        }
        h2 {
            color: #007cba;
            font-size: 24px;
            border-bottom: 2px solid #e0e0e0;
            padding-bottom: 10px;
            margin-top: 0;
        }
        h3 {
            color: #007cba;
            font-size: 20px;
        }
        ul, ol {
            padding-left: 25px;
        }
        li {
            margin-bottom: 12px;
        }
        p {
            margin-bottom: 15px;
        }
        .footer {
            text-align: center;
            margin-top: 40px;
            padding-top: 25px;
            border-top: 2px solid #e0e0e0;
            color: #666;
            font-size: 14px;
        }
        .unsubscribe {
            text-align: center;
            margin-top: 30px;
            padding: 15px;
            background: #fff3e0;
            border-radius: 5px;
            font-size: 14px;
        }
        a {
            color: #007cba;
            text-decoration: none;
        }
        a:hover {
            text-decoration: underline;
        }
    </style>
</head>
<body>
    <div class="header">
        <h1>Коммерческое предложение</h1>
    </div>

    <div class="section">
        )"_s;
}

// Starts by closing the section div that proposalDocumentHead left open. The unsubscribe link
// target is the literal [[UNSUBSCRIBE_LINK]]; nothing in this function fills it in.
QString LLMPrompts::proposalDocumentTail()
{
    return uR"(
    </div>

    <div class="unsubscribe">
        Нажмите сюда чтобы отписаться <a href="[[UNSUBSCRIBE_LINK]]">отписаться от рассылки</a>.
    </div>

    <div class="footer">
        <p><strong>С уважением,<br>Ваша команда</strong></p>
        <p>Это коммерческое предложение было сгенерировано автоматически. Если у вас есть вопросы, пожалуйста, свяжитесь с нами.</p>
    </div>
</body>
</html>
)"_s;
}

} // namespace quillora
