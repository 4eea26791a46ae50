#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>

class QTimer;

namespace kestravin {

class BrandButton;
class BrandSymbol;

// Text in a monospaced face that breaks only at its spaces, so a path or a
// shell command never splits inside a token; only a token wider than a whole
// line breaks, after a slash where it has one. Selectable.
class SpaceWrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit SpaceWrappedLabel(QWidget* parent = nullptr);
    void setWholeText(const QString& text);
    QString wholeText() const { return m_whole; }
    // The lines drawn in `width`.
    QStringList linesFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Its preferred size is the one of the lines laid out at its width.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QString m_whole;
};

// A notice that something needs the person's hand: a warning mark and the
// message in full ink on the notice's tint, then the path or the command to
// act on in a monospaced block that breaks only at spaces, with a button that
// copies it whole ("Copiar comando" or "Copiar caminho", then "Copiado"),
// and for a path, where an opener is set, "Abrir pasta" beside it.
class TechnicalNotice : public QWidget {
    Q_OBJECT
public:
    enum class Detail { Path, Command };

    explicit TechnicalNotice(QWidget* parent = nullptr);
    // Smaller type and margins, for a narrow column such as a sidebar.
    void setCompact(bool compact);
    // An empty `detail` shows the message alone.
    void setNotice(const QString& message, const QString& detail, Detail kind);
    QString message() const;
    QString detail() const;
    QLabel* messageLabel() const { return m_message; }
    SpaceWrappedLabel* detailLabel() const { return m_detail; }
    BrandButton* copyButton() const { return m_copy; }
    // Opens the folder that holds a path's file; without one (the default)
    // "Abrir pasta" is not offered.
    void setFolderOpener(std::function<void(const QString& folder)> opener);
    BrandButton* openButton() const { return m_open; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QString copyText() const;

    BrandSymbol* m_mark;
    QLabel* m_message;
    QWidget* m_block;
    SpaceWrappedLabel* m_detail;
    BrandButton* m_copy;
    BrandButton* m_open;
    std::function<void(const QString& folder)> m_opener;
    QTimer* m_copiedReset;
    Detail m_kind = Detail::Path;
};

} // namespace kestravin
