#pragma once

#include "services/stores/yaml/YamlNode.h"

#include <QByteArray>

namespace kestrum {

// Reads one YAML document into a node tree. Throws YamlError on a syntax error, a duplicate key in
// a mapping, an alias to an unknown anchor, or a second document. An empty text gives a null scalar.
YamlNode::Pointer parseYaml(const QByteArray& text);

} // namespace kestrum
