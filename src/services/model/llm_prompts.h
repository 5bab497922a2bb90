#pragma once

#include <QString>
#include <QStringList>

namespace quillora {

// The fixed Russian instructions the model gets around a filled template, and the document
// every answer is placed into. The system texts and the user prefixes name the sending
// firm's own phone, sites and leading service, which are application settings.
class LLMPrompts {
public:
    struct OwnContacts {
        // Digits exactly as they must appear in a proposal.
        QString phone;
        // Site names without scheme; the first is the contact site.
        QStringList webSites;
        // The leading service phrase the prompts keep first in the list of services.
        QString leadServiceLine;
    };

    // The contact details from the settings store, each falling back to its default.
    static OwnContacts ownContacts();
    static OwnContacts defaultContacts();
    static QString phoneSettingKey();
    static QString webSitesSettingKey();
    static QString leadServiceLineSettingKey();

    static QString builtInLongSystemPrompt(const OwnContacts &contacts);
    static QString builtInShortSystemPrompt(const OwnContacts &contacts);
    static QString builtInLongSystemPrompt() { return builtInLongSystemPrompt(ownContacts()); }
    static QString builtInShortSystemPrompt() { return builtInShortSystemPrompt(ownContacts()); }

    static QString longUserPrefix(const OwnContacts &contacts);
    static QString longUserSuffix();
    static QString shortUserPrefix(const OwnContacts &contacts);
    static QString shortUserSuffix();
    static QString anthropicUserPrefix();
    static QString anthropicUserSuffix();

    static QString proposalDocumentHead();
    static QString proposalDocumentTail();
};

} // namespace quillora
