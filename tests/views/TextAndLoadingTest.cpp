/*
 * Checks rich text links, the merging of dictionaries and the loading of a view from a registered
 * interface. Link fragments are turned into one format per character, so that the tests can say
 * exactly where anchor, font and colour begin and end. The loading test first builds a view with
 * nothing registered, then registers a form and builds another, because the view loads itself in
 * its constructor. The registry outlasts a single view, so the entry is removed again at the end.
 */
#include "DictionaryAdditions.h"
#include "LoadableNib.h"
#include "TextAdditions.h"
#include "ui_LoadableNibProbeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {
// The character formats of a fragment, one per character.
std::vector<QTextCharFormat> formatsOf(const QTextDocumentFragment &fragment, QString *text = nullptr)
{
    // A fragment does not expose its formats directly, so it is inserted into a scratch document
    // and read back from there.
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertFragment(fragment);
    if (text)
        *text = document.toPlainText();
    std::vector<QTextCharFormat> formats;
    // Walks blocks, then runs of equal format, repeating each format for the length of its run.
    // Block breaks add no entry, so the count matches the text length only for a single paragraph.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            for (int i = 0; i < it.fragment().length(); ++i)
                formats.push_back(it.fragment().charFormat());
    return formats;
}

// A view that fills itself from the interface file of its own class name.
class LoadableNibProbeView : public QWidget
{
    Q_OBJECT
public:
    // Loading happens during construction, so an interface registered later has no effect on this
    // view. contentView stays null when none is found.
    explicit LoadableNibProbeView(QWidget *parent = nullptr) : QWidget(parent) { contentView = LoadableNib::loadViewFromNib(this); }
    QWidget *contentView = nullptr;
};
} // namespace

TEST(TextAdditions, LinksAreUnderlinedAnchorsWithoutColourOrFont)
{
    // The space in the query makes the encoding visible: the anchor must carry it as %20.
    const QUrl url(QStringLiteral("https://example.invalid/help?topic=a b"));
    QString text;
    const auto formats = formatsOf(TextAdditions::hyperlinkFromString(QStringLiteral("help"), url), &text);
    EXPECT_EQ(text, QStringLiteral("help"));
    ASSERT_EQ(formats.size(), 4u);
    for (const QTextCharFormat &f : formats) {
        EXPECT_TRUE(f.isAnchor());
        EXPECT_EQ(f.anchorHref(), url.toString(QUrl::FullyEncoded));
        EXPECT_EQ(f.underlineStyle(), QTextCharFormat::SingleUnderline);
        // Leaving colour and size unset lets the link take them from the text it is placed in.
        EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush));
        EXPECT_FALSE(f.hasProperty(QTextFormat::FontPointSize));
    }
    EXPECT_TRUE(TextAdditions::hyperlinkFromString(QString(), url).isEmpty());
}

TEST(TextAdditions, SentenceCarriesFontAndColourToTheEnd)
{
    QFont font(QStringLiteral("Sans"));
    font.setPointSize(13);
    // The alpha of 217 checks that a translucent label colour survives the trip through the
    // fragment.
    const QColor label(20, 20, 20, 217);
    QString text;
    const auto formats = formatsOf(TextAdditions::sentanceWithHyperlink(QStringLiteral("To access, visit "), QStringLiteral("."),
                                                                        QUrl(QStringLiteral("http://192.0.2.1:8080/")),
                                                                        QStringLiteral("http://192.0.2.1:8080/"), font, label),
                                   &text);
    EXPECT_EQ(text, QStringLiteral("To access, visit http://192.0.2.1:8080/."));
    ASSERT_EQ(formats.size(), size_t(text.size()));
    const qsizetype linkStart = text.indexOf(QStringLiteral("http"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QTextCharFormat &f = formats[size_t(i)];
        EXPECT_EQ(f.foreground().color(), label) << i;
        EXPECT_EQ(f.fontPointSize(), 13) << i;
        // The lead is 17 characters and the address 22, so the anchor covers 17 to 38 and the
        // closing full stop at 39 is plain text again.
        const bool inLink = i >= linkStart && i < text.size() - 1;
        EXPECT_EQ(f.isAnchor(), inLink) << i;
    }
    EXPECT_TRUE(TextAdditions::sentanceWithHyperlink({}, {}, QUrl(), {}, font, label).isEmpty());
}

TEST(DictionaryAdditions, RightEntriesWinAndLeftOnlyEntriesStay)
{
    QVariantMap left{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}};
    const QVariantMap right{{QStringLiteral("b"), 20}, {QStringLiteral("c"), 30}};
    // Only the left side changes: b goes from 2 to 20, c is added and a stays.
    left += right;
    EXPECT_EQ(left, (QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 20}, {QStringLiteral("c"), 30}}));
    EXPECT_EQ(right.size(), 2);
    left += QVariantMap();
    EXPECT_EQ(left.size(), 3);
    // The same operator has to work for QHash as well as for QVariantMap.
    QHash<int, QString> hash{{1, QStringLiteral("x")}};
    hash += QHash<int, QString>{{1, QStringLiteral("y")}, {2, QStringLiteral("z")}};
    EXPECT_EQ(hash.value(1), QStringLiteral("y"));
    EXPECT_EQ(hash.value(2), QStringLiteral("z"));
}

TEST(LoadableNib, ViewFillsItselfFromTheInterfaceFileOfItsName)
{
    // Without a registered interface the view stays usable and empty.
    LoadableNib::unregisterInterface(QStringLiteral("LoadableNibProbeView"));
    LoadableNibProbeView empty;
    EXPECT_EQ(empty.contentView, nullptr);
    EXPECT_EQ(empty.layout(), nullptr);

    // Must come before the next view is constructed. setupUi builds the widgets inside the content
    // widget it is handed; the loader then moves them on to the receiver.
    LoadableNib::registerInterface(QStringLiteral("LoadableNibProbeView"), [](QWidget *content) {
        static Ui::LoadableNibProbeView form;
        form.setupUi(content);
    });
    LoadableNibProbeView view;
    ASSERT_NE(view.contentView, nullptr);
    EXPECT_EQ(LoadableNib::interfaceNameFor(&view), QStringLiteral("LoadableNibProbeView"));
    // The outlets now live in the receiver, in order, related by the file's layout.
    auto *title = view.findChild<QLabel *>(QStringLiteral("textTitle"));
    auto *button = view.findChild<QPushButton *>(QStringLiteral("buttonAction"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(title->parentWidget(), &view);
    EXPECT_EQ(button->parentWidget(), &view);
    EXPECT_EQ(title->text(), QStringLiteral("Router"));
    EXPECT_EQ(title->minimumWidth(), 80); // a constraint of the subview alone keeps its constant
    ASSERT_NE(view.layout(), nullptr);
    EXPECT_EQ(view.layout()->objectName(), QStringLiteral("rowLayout"));
    EXPECT_EQ(view.layout()->contentsMargins(), QMargins(4, 2, 4, 2));
    EXPECT_EQ(view.layout()->indexOf(title), 0);
    EXPECT_EQ(view.layout()->indexOf(button), 1);
    // The content view remains as an empty shell once its layout and children have moved.
    EXPECT_EQ(view.contentView->layout(), nullptr);
    EXPECT_TRUE(view.contentView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    // Laid out as the file says, now against the receiver.
    view.resize(300, 30);
    // Computes the geometry right away, without showing the window.
    view.layout()->activate();
    EXPECT_EQ(title->geometry().left(), 4);
    // QRect::right() is the last pixel inside, so + 1 gives the first free one and 6 is the
    // spacing. Likewise the button ends at 300 - 4 - 1 = 295, just inside the right margin.
    EXPECT_EQ(button->geometry().left(), title->geometry().right() + 1 + 6);
    EXPECT_EQ(button->geometry().right(), 300 - 4 - 1);
    LoadableNib::unregisterInterface(QStringLiteral("LoadableNibProbeView"));
}

#include "TextAndLoadingTest.moc"
