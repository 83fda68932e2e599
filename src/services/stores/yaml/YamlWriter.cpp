/*
 * Builds one YAML document by feeding libyaml a sequence of events. The constructor opens the
 * stream and an implicit document. beginMapping, endMapping and the scalar methods each emit one
 * event. finish closes the document and the stream, flushes, and returns the collected text.
 * Emitter owns the libyaml state and gathers the output through a write callback, so the caller
 * must make the calls in an order libyaml accepts. Any libyaml failure becomes a YamlError.
 */
#include "services/stores/yaml/YamlWriter.h"

#include "services/stores/yaml/YamlError.h"
#include "services/stores/yaml/YamlNode.h"

#include <yaml.h>

#include <charconv>

namespace kestrum {

struct YamlWriter::Emitter {
    yaml_emitter_t emitter;
    // Grows with the text: libyaml's fixed-size string output fails once its buffer is full.
    QByteArray output;
    bool finished = false;

    Emitter() {
        if (!yaml_emitter_initialize(&emitter))
            throw YamlError(QStringLiteral("YAML error: could not create the writer"));
    }
    ~Emitter() { yaml_emitter_delete(&emitter); }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // libyaml's write handler, where data is the Emitter passed to yaml_emitter_set_output.
    // Returning 1 reports success; the whole buffer is always taken, so there is never a short
    // write.
    static int write(void* data, unsigned char* buffer, size_t size) {
        static_cast<Emitter*>(data)->output.append(reinterpret_cast<const char*>(buffer), qsizetype(size));
        return 1;
    }

    // initialized is the initializer's result. Zero means the event was never filled in, so it is
    // not emitted. problem can be null, hence the fallback text.
    void emit(yaml_event_t* event, int initialized) {
        if (!initialized)
            throw YamlError(QStringLiteral("YAML error: could not create an event"));
        if (!yaml_emitter_emit(&emitter, event)) // takes the event, also on failure
            throw YamlError(QStringLiteral("YAML error: ") +
                            QString::fromUtf8(emitter.problem ? emitter.problem : "could not write"));
    }

    // Both implicit flags are 1, so no tag is written with the scalar. The length is cast to int
    // for libyaml.
    void scalar(std::string_view text, yaml_scalar_style_t style) {
        yaml_event_t event;
        emit(&event, yaml_scalar_event_initialize(&event, nullptr, nullptr,
                                                  reinterpret_cast<const yaml_char_t*>(text.data()),
                                                  int(text.size()), 1, 1, style));
    }
};

// The output handler must be set before the first emit. Unicode 0 makes libyaml escape non-ASCII
// characters.
YamlWriter::YamlWriter() : m_emitter(std::make_unique<Emitter>()) {
    yaml_emitter_t* emitter = &m_emitter->emitter;
    yaml_emitter_set_output(emitter, &Emitter::write, m_emitter.get());
    yaml_emitter_set_encoding(emitter, YAML_UTF8_ENCODING);
    yaml_emitter_set_canonical(emitter, 0);
    yaml_emitter_set_indent(emitter, 2);
    yaml_emitter_set_width(emitter, 80);
    yaml_emitter_set_unicode(emitter, 0);
    yaml_emitter_set_break(emitter, YAML_LN_BREAK);

    yaml_event_t event;
    m_emitter->emit(&event, yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING));
    // Implicit 1 leaves out the "---" marker.
    m_emitter->emit(&event, yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1));
}

YamlWriter::~YamlWriter() = default;

void YamlWriter::beginMapping() {
    yaml_event_t event;
    m_emitter->emit(
        &event, yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE));
}

void YamlWriter::endMapping() {
    yaml_event_t event;
    m_emitter->emit(&event, yaml_mapping_end_event_initialize(&event));
}

void YamlWriter::string(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    // For example, "true" is written as 'true' so it reads back as a string, while "hello" is left
    // to libyaml and comes out plain.
    m_emitter->scalar(std::string_view(utf8.constData(), size_t(utf8.size())),
                      yamlTextNeedsQuotes(text) ? YAML_SINGLE_QUOTED_SCALAR_STYLE : YAML_ANY_SCALAR_STYLE);
}

void YamlWriter::plain(std::string_view text) {
    m_emitter->scalar(text, YAML_PLAIN_SCALAR_STYLE);
}

void YamlWriter::integer(qint64 value) {
    // 24 bytes hold any qint64; the longest, -9223372036854775808, has 20 characters.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    plain(std::string_view(buffer, size_t(result.ptr - buffer)));
}

// The implicit end writes no "..." marker, and the flush pushes libyaml's buffered bytes through
// write. A later call skips this and returns the same text. If anything here throws, finished
// stays false.
QByteArray YamlWriter::finish() {
    if (!m_emitter->finished) {
        yaml_event_t event;
        m_emitter->emit(&event, yaml_document_end_event_initialize(&event, 1));
        m_emitter->emit(&event, yaml_stream_end_event_initialize(&event));
        if (!yaml_emitter_flush(&m_emitter->emitter))
            throw YamlError(QStringLiteral("YAML error: could not write"));
        m_emitter->finished = true;
    }
    return m_emitter->output;
}

} // namespace kestrum
