#include "mirror/largefile/loadcontrol.h"

#include "mirror/largefile/backgroundread.h"
#include "platform/box/slicedload.h"
#include "platform/system/fileslot.h"

#include <QPlainTextEdit>
#include <QPointer>

// A read under way: its worker, the hold on the box's input until the
// read's text is in, and what the text is for.
struct LoadControl::Read
{
    explicit Read(QPlainTextEdit &box) : hold(&box) { }
    // The worker tells the read's end from inside its own signals: it goes
    // once they have returned.
    ~Read()
    {
        if (worker)
            worker->deleteLater();
    }

    InputHold hold;
    QPointer<BackgroundRead> worker;
    bool keepUndo = false;
    QString path;
};

LoadControl::LoadControl(QPlainTextEdit &box, QObject *parent) : QObject(parent), m_box(box) { }

LoadControl::~LoadControl() = default;

void LoadControl::enter(State state)
{
    m_state = state;
    Q_ASSERT((m_read != nullptr) == (state == State::Reading || state == State::ReadingIntoSlices));
    Q_ASSERT((m_slices != nullptr) == isSlicing());
    emit stateChanged(state);
}

void LoadControl::slice(const QString &boxText)
{
    Q_ASSERT(m_state == State::Idle);
    startSlices(std::make_unique<SlicedLoad>(m_box, boxText, this));
    enter(State::Slicing);
    emit progressed(0, boxText.size());
}

void LoadControl::startSlices(std::unique_ptr<SlicedLoad> slices)
{
    m_slices = std::move(slices);
    connect(m_slices.get(), &SlicedLoad::progressed, this, &LoadControl::progressed);
    connect(m_slices.get(), &SlicedLoad::finished, this, &LoadControl::slicesFinished);
}

void LoadControl::slicesFinished()
{
    const qsizetype length = m_slices->done();
    // Told from inside the load's last slice, which goes once it returns.
    m_slices.release()->deleteLater();
    enter(State::Idle);
    emit sliced(length);
}

void LoadControl::read(std::unique_ptr<FileSlot> file, qint32 length, const PackedBytes &shown,
                       const CodePage &codePage, bool keepUndo, const QString &path,
                       std::optional<UnwrittenEdits::Stretch> unwritten, qsizetype ownLastLine)
{
    Q_ASSERT(m_state == State::Idle);
    m_read = std::make_unique<Read>(m_box);
    m_read->keepUndo = keepUndo;
    m_read->path = path;
    BackgroundRead *worker =
            new BackgroundRead(std::move(file), length, shown, codePage, std::move(unwritten), ownLastLine,
                               this, BackgroundRead::EndFirst::Yes);
    m_read->worker = worker;
    connect(worker, &BackgroundRead::merged, this, &LoadControl::merged);
    connect(worker, &BackgroundRead::failed, this, [this] {
        const std::unique_ptr<Read> read = endRead();
        emit progressed(0, 0);
    });
    connect(worker, &BackgroundRead::prepared, this, [this](const PreparedText &text) {
        const bool overParts = m_slices != nullptr;
        m_slices.reset();
        // The read holds the box's input until its text is in.
        const std::unique_ptr<Read> read = endRead();
        emit prepared(text, overParts, read->keepUndo, read->path);
        // A text set in one go ends the load here; one going in slices
        // tells its own progress from now on.
        if (m_state == State::Idle)
            emit progressed(0, 0);
    });
    connect(worker, &BackgroundRead::partsStarted, this,
            [this, worker](LineEnd lineEnd, const QString &part, qint64 expectedTotal) {
                startSlices(
                        std::make_unique<SlicedLoad>(m_box, SlicedLoad::Growing{part, expectedTotal}, this));
                // The read stays a few parts ahead of what the box has
                // taken, rather than holding the rest of the text.
                connect(m_slices.get(), &SlicedLoad::progressed, worker,
                        [worker](qint64 done) { worker->taken(done); });
                enter(State::ReadingIntoSlices);
                emit partsStarted(lineEnd, m_read->path);
            });
    connect(worker, &BackgroundRead::tailRead, this, [this](const BackgroundRead::Tail &end) {
        // The end may go in at once, from inside addTail().
        connect(m_slices.get(), &SlicedLoad::tailPut, this,
                [this, end] { emit endShown(end, m_slices->tailAt()); });
        connect(m_slices.get(), &SlicedLoad::progressed, this, [this] {
            if (m_slices->tailAt() >= 0)
                emit endMoved(m_slices->tailAt());
        });
        m_slices->addTail(end.boxText);
    });
    connect(worker, &BackgroundRead::partsGrew, this,
            [this](const QString &part, qint64 expectedTotal) { m_slices->grew(part, expectedTotal); });
    connect(worker, &BackgroundRead::partsEnded, this,
            [this](qsizetype byteEscapes, const std::vector<ByteCheckpoint> &checkpoints,
                   const PackedBytes &bytes, const std::optional<FileState> &fileState) {
                emit partsEnded(byteEscapes, checkpoints, bytes, fileState);
                m_slices->ended();
                endRead();
            });
    enter(State::Reading);
    emit progressed(0, length);
}

bool LoadControl::takesKeysAtEnd() const
{
    return endAt() >= 0;
}

qsizetype LoadControl::endAt() const
{
    return m_slices ? m_slices->tailAt() : -1;
}

bool LoadControl::isPutting() const
{
    return m_slices && m_slices->isPutting();
}

std::unique_ptr<LoadControl::Read> LoadControl::endRead()
{
    std::unique_ptr<Read> read = std::move(m_read);
    enter(m_slices ? State::Slicing : State::Idle);
    return read;
}
