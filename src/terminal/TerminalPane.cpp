#include "TerminalPane.h"

#include "KestrumTerminalView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QScrollBar>
#include <QTimer>

namespace kestrum {

const QColor TerminalPane::ForegroundColor = QColor(220, 224, 229);
const QColor TerminalPane::BackgroundColor = QColor(6, 11, 16);

TerminalPane::TerminalPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("terminalPane"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, BackgroundColor);
    setPalette(colours);
}

TerminalPane::~TerminalPane() {
    // A parent deletes its children, but the session owns the view.
    releaseTerminalViews();
}

QFont TerminalPane::terminalFont() {
    QFont font = TerminalView::defaultFont();
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

bool TerminalPane::allowsMouseReporting(SessionKind kind, bool claudeMouseReportingEnabled) {
    return claudeMouseReportingEnabled || kind == SessionKind::terminal;
}

void TerminalPane::showSession(KestrumTerminalView& view, SessionKind kind,
                               bool claudeMouseReportingEnabled) {
    m_wheelReporter.setTerminalView(&view);
    styleTerminalView(view, kind, claudeMouseReportingEnabled);
    if (view.parentWidget() == this)
        return;

    // The keys go straight from the view leaving to the one shown: a focused view that is hidden loses
    // the focus to nothing first, which Qt announces as that view focused once more.
    const TerminalView* leaving = terminalView();
    const QWidget* focus = QApplication::focusWidget();
    const bool keysLeave = leaving && focus && (focus == leaving || leaving->isAncestorOf(focus));
    view.setParent(this); // takes it from another pane
    m_view = &view;
    placeTerminalView();
    view.show();
    if (keysLeave && view.isVisible())
        view.setFocus(Qt::OtherFocusReason);
    releaseTerminalViews(&view);
    // After the current event: the view must first be in its window.
    QTimer::singleShot(0, &view, [target = QPointer<KestrumTerminalView>(&view)] {
        if (target && target->window() && target->isVisible())
            target->setFocus(Qt::OtherFocusReason);
    });
}

void TerminalPane::styleTerminalView(TerminalView& view, SessionKind kind, bool claudeMouseReportingEnabled) {
    // Each setter leaves the view alone when the value is already set: a font set again would resize
    // the grid and signal the program on every update.
    view.setTerminalFont(terminalFont());
    view.setForegroundColor(ForegroundColor);
    view.setBackgroundColor(BackgroundColor);
    view.setLinkReporting(TerminalView::LinkReporting::Implicit);
    view.setLinkHighlight(TerminalView::LinkHighlight::Hover);
    view.setMouseReportingAllowed(allowsMouseReporting(kind, claudeMouseReportingEnabled));
    styleTerminalScrollBars(view);
}

void TerminalPane::styleTerminalScrollBars(TerminalView& view) {
    // Asking for it makes the frame of a view that was never shown.
    QScrollBar* bar = view.verticalScrollBar();
    if (qobject_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect()))
        return;
    auto* effect = new QGraphicsOpacityEffect(bar);
    effect->setOpacity(ScrollBarOpacity);
    bar->setGraphicsEffect(effect);
}

void TerminalPane::releaseTerminalViews(const TerminalView* keep) {
    for (TerminalView* view : findChildren<TerminalView*>(Qt::FindDirectChildrenOnly)) {
        if (view == keep)
            continue;
        view->hide();
        view->setParent(nullptr);
    }
    if (!keep)
        m_view = nullptr;
}

KestrumTerminalView* TerminalPane::terminalView() const {
    return m_view && m_view->parentWidget() == this ? m_view.data() : nullptr;
}

void TerminalPane::placeTerminalView() {
    if (terminalView())
        m_view->setGeometry(LeadingInset, 0, std::max(0, width() - LeadingInset), height());
}

void TerminalPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTerminalView();
}

} // namespace kestrum
