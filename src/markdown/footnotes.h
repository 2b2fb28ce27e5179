#pragma once

#include "markdown/ast.h"
#include "markdown/document.h"

namespace brevane {

/// Takes the top-level footnote definition items out of `nodes`: unreferenced ones are dropped,
/// referenced ones get back-links and are appended, in first-reference order, inside one
/// "section" element with class "footnotes".
NodeList finishFootnotes(ParseDocument &document, NodeList nodes);

/// Appends `count` back-links to the footnote with the encoded label `encodedLabel`.
void appendBackrefs(NodeList &children, const QString &encodedLabel, int count);

/// The back-link "a" element for the (i+1)-th reference of a footnote.
std::unique_ptr<ElementNode> backrefAnchor(const QString &encodedLabel, int i);

} // namespace brevane
