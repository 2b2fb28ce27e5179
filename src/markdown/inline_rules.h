#pragma once

#include "markdown/inline_reader.h"

#include <memory>
#include <vector>

namespace brevane {

/// The plain-text rule: a word followed by white space stays pending text in one step.
/// `customSyntaxes` selects the form used when the document has extra inline syntaxes.
std::shared_ptr<const InlineRule> plainTextRule(bool customSyntaxes);

/// Escape, entity, link, image, then the default rules (email and URL autolinks, hard break,
/// emphasis with asterisks and with underscores, code span, soft break), in that order.
const std::vector<std::shared_ptr<const InlineRule>> &linkAndDefaultInlineRules();

/// Strikethrough with two tildes ("del").
std::shared_ptr<const InlineRule> strikethroughRule();

/// Percent-encodes a link target: ASCII letters, digits, ! # $ & ' ( ) * + , - . / : ; = ? _ ~ @
/// and valid "%XX" escapes stay, every other character becomes its UTF-8 "%XX" escapes.
QString percentEncodeTarget(QStringView text);
/// The same; a text that needs no encoding is returned as it is, without a copy.
QString percentEncodeTarget(const QString &text);

} // namespace brevane
