/*
 * Stores secrets in the Secret Service, either as an item of its own per account or several
 * accounts in one group item, and remembers in memoryOnly what the service refused. Reads look in
 * memoryOnly first, then at the own item, then in the groups, and writes and deletes clean up in
 * all three so that no stale copy shows through. Single items go through run() to one worker
 * thread; groups and batched reads go through SecretServiceClient. contentsMutex guards the cached
 * view of the service and memoryMutex guards memoryOnly; where both are held, contentsMutex is
 * taken first.
 */
#include "Keychain.h"

#include "SecretServiceClient.h"
#include "SystemLog.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <qt6keychain/keychain.h>

Keychain &Keychain::instance()
{
    static Keychain keychain(QStringLiteral("Corvane"));
    return keychain;
}

namespace {
// The thread every Secret Service job of the process runs on. QtKeychain
// queues its jobs in one process-wide executor that is not thread-safe, so
// all jobs must start and finish on one thread, one request at a time (the
// nested event loop of a request must never pick up a second request).
struct WorkerThread {
    // Held by a caller for its whole request, so a second caller waits here and not in the
    // worker's event queue, where the nested loop would pick it up.
    QMutex requestMutex;
    QThread thread;
    QObject *object = nullptr;

    WorkerThread()
    {
        thread.setObjectName(QStringLiteral("Keychain"));
        object = new QObject;
        // The object lives in the worker thread, so calls invoked on it run there.
        object->moveToThread(&thread);
        thread.start();
    }
    ~WorkerThread()
    {
        thread.quit();
        // The thread must have ended before the object is deleted from this one.
        thread.wait();
        delete object;
    }

    static WorkerThread &shared()
    {
        static WorkerThread worker;
        return worker;
    }
};
} // namespace

Keychain::Keychain(const QString &service) : serviceName(service) {}

QString Keychain::service() const { return serviceName; }

void Keychain::setTimeoutForTesting(int milliseconds) { timeoutMs = milliseconds; }

void Keychain::forgetMemoryForTesting()
{
    {
        QMutexLocker locker(&memoryMutex);
        memoryOnly.clear();
    }
    QMutexLocker locker(&contentsMutex);
    // With the flag cleared and the timer invalid, the next loadContentsOnce() asks the service at
    // once.
    contentsComplete = false;
    lastContentsRead.invalidate();
    groups.clear();
    groupOf.clear();
    ownItems.clear();
}

// Replaces the whole cached view with what one read of the service returned. The caller holds
// contentsMutex. groups maps an item path to its accounts and secrets, and groupOf maps an account
// back to its path.
void Keychain::learnContents(const SecretServiceClient::Batch &batch)
{
    contentsComplete = batch.complete; // else asked again when next needed
    lastContentsRead.start();
    groups = batch.groups;
    groupOf.clear();
    // An account in two groups (never written so) reads from the first path.
    QStringList paths = groups.keys();
    // Hash order varies, so the paths are sorted to give the same answer each time: an account in
    // both /a/1 and /a/2 is taken from /a/1.
    std::sort(paths.begin(), paths.end());
    for (const QString &path : paths)
        for (auto it = groups[path].cbegin(); it != groups[path].cend(); ++it)
            if (!groupOf.contains(it.key()))
                groupOf.insert(it.key(), path);
    // Ambiguous accounts count as having their own item, so writeSecretsTogether() does not put
    // them in a group that the own item would hide.
    ownItems = QSet<QString>(batch.secrets.keyBegin(), batch.secrets.keyEnd()) + batch.ambiguous;
}

void Keychain::loadContentsOnce()
{
    // A view that stays incomplete (an item in a locked collection) is asked
    // for again only now and then, not at every read and write.
    constexpr qint64 RetryAfterMs = 10000;
    QMutexLocker locker(&contentsMutex);
    // A complete view is kept without a time limit. An incomplete one read 9 seconds ago is still
    // used, and one read 10 seconds ago is read again.
    if (contentsComplete || (lastContentsRead.isValid() && lastContentsRead.elapsed() < RetryAfterMs))
        return;
    learnContents(SecretServiceClient::readAll(serviceName, timeoutMs));
}

// Looks an account up in the cached groups. readSecret() comes here only when the service has no
// item of its own for the account, which keeps the own item first.
std::optional<QString> Keychain::groupedSecret(const QString &account)
{
    loadContentsOnce();
    QMutexLocker locker(&contentsMutex);
    const QString path = groupOf.value(account);
    if (path.isEmpty())
        return std::nullopt;
    return groups.value(path).value(account);
}

bool Keychain::dropFromGroup(const QString &account, QString *error)
{
    loadContentsOnce();
    QMutexLocker locker(&contentsMutex);
    // An account in no known group has nothing to drop, which counts as success.
    const QString path = groupOf.value(account);
    if (path.isEmpty())
        return true;
    // Answers what the group still holds: dropping a from a group of a and b leaves b. On failure
    // the cached maps stay as they were, so a later call finds the account in its group again.
    const std::optional<QHash<QString, QString>> rest = SecretServiceClient::removeFromGroup(path, account, timeoutMs, error);
    if (!rest)
        return false;
    groupOf.remove(account);
    if (rest->isEmpty())
        groups.remove(path);
    else
        groups.insert(path, *rest);
    return true;
}

// Writes an item of its own for the account. The result is true only when the service took it: a
// secret kept in memory still answers false, with the reason in error.
bool Keychain::writeSecret(const QString &account, const QString &secret, QString *error, WhenRefused whenRefused)
{
    const Outcome outcome = run(Operation::Write, account, secret);
    if (outcome.ok) {
        {
            QMutexLocker locker(&contentsMutex);
            ownItems.insert(account);
        }
        // The own item is read before any group; the group's older copy goes.
        QString groupError;
        // Failing to drop the group's copy is logged but does not fail the write, since reads find
        // the new own item first.
        if (!dropFromGroup(account, &groupError))
            SystemLog::log(QStringLiteral("Keychain: an older copy of the secret for %1 stays in a group item (%2)")
                               .arg(account, groupError));
        QMutexLocker locker(&memoryMutex);
        // An earlier refused write or delete left an entry that would hide the stored secret from
        // reads.
        memoryOnly.remove(account);
        if (error)
            error->clear();
        return true;
    }
    QMutexLocker locker(&memoryMutex);
    // With LeaveMemory an entry from an earlier refusal stays untouched.
    const bool kept = whenRefused == WhenRefused::KeepInMemory;
    if (kept)
        memoryOnly.insert(account, secret);
    locker.unlock();
    SystemLog::log(QStringLiteral("Keychain: the secret for %1 could not be stored in the Secret Service (%2)%3")
                       .arg(account, outcome.error,
                            kept ? QStringLiteral("; it is kept in memory for this run only") : QString()));
    if (error)
        *error = outcome.error;
    return false;
}

// An empty result has two meanings, told apart by error: left empty, there is no secret for the
// account; filled, the service could not answer.
std::optional<QString> Keychain::readSecret(const QString &account, QString *error)
{
    if (error)
        error->clear();
    {
        QMutexLocker locker(&memoryMutex);
        // An entry without a value marks a secret whose delete was refused; it is answered as
        // absent without asking the service.
        auto it = memoryOnly.constFind(account);
        if (it != memoryOnly.constEnd())
            return it.value();
    }
    const Outcome outcome = run(Operation::Read, account, QString());
    if (outcome.ok)
        return outcome.secret;
    // Groups are consulted only when the service said there is no such item. After any other error
    // an own item may exist, and the group's copy could be older.
    if (outcome.notFound)
        return groupedSecret(account);
    if (error)
        *error = outcome.error;
    return std::nullopt;
}

bool Keychain::deleteSecret(const QString &account, QString *error)
{
    Outcome outcome = run(Operation::Delete, account, QString());
    // A missing own item is no failure here, because the secret may lie in a group only.
    if (outcome.ok || outcome.notFound) {
        {
            QMutexLocker locker(&contentsMutex);
            ownItems.remove(account);
        }
        QString groupError;
        if (!dropFromGroup(account, &groupError)) {
            // Both flags are cleared so that the code below takes the failure path and hides the
            // group's remaining copy for this run.
            outcome.ok = outcome.notFound = false;
            outcome.error = groupError;
        }
    }
    QMutexLocker locker(&memoryMutex);
    if (outcome.ok || outcome.notFound) {
        memoryOnly.remove(account);
        if (error)
            error->clear();
        return true;
    }
    // The item may still be in the service; for this run it is gone.
    memoryOnly.insert(account, std::nullopt);
    locker.unlock();
    SystemLog::log(QStringLiteral("Keychain: the secret for %1 could not be deleted from the Secret Service (%2)")
                       .arg(account, outcome.error));
    if (error)
        *error = outcome.error;
    return false;
}

// Answers many accounts with one read of the service. An account that is in the result without a
// value has no secret; an account missing from the result was not settled, and the caller reads it
// with readSecret().
QHash<QString, std::optional<QString>> Keychain::readSecrets(const QStringList &accounts)
{
    QHash<QString, std::optional<QString>> answers;
    QStringList asked;
    {
        QMutexLocker locker(&memoryMutex);
        for (const QString &account : accounts) {
            auto it = memoryOnly.constFind(account);
            if (it != memoryOnly.constEnd())
                answers.insert(account, it.value());
            else
                asked << account;
        }
    }
    if (asked.isEmpty())
        return answers;
    // Held until the answers are made, so that the group maps still match the batch they came
    // from.
    QMutexLocker contents(&contentsMutex);
    const SecretServiceClient::Batch batch = SecretServiceClient::readAll(serviceName, timeoutMs);
    learnContents(batch);
    QMutexLocker locker(&memoryMutex);
    for (const QString &account : asked) {
        // memoryOnly is checked a second time because its lock was free during the read.
        if (batch.ambiguous.contains(account) || memoryOnly.contains(account))
            continue; // an ambiguous item, or a write refused meanwhile: read on its own
        // Say a has its own item, b is in a group and c is in neither: a and b get their secrets.
        // c is answered as absent only if the batch was complete, else it is left out.
        const auto it = batch.secrets.constFind(account);
        const QString group = groupOf.value(account);
        if (it != batch.secrets.constEnd())
            answers.insert(account, it.value()); // an item of its own comes before a group
        else if (!group.isEmpty())
            answers.insert(account, groups.value(group).value(account));
        else if (batch.complete)
            answers.insert(account, std::nullopt);
    }
    locker.unlock();
    contents.unlock();
    if (!batch.complete)
        SystemLog::log(QStringLiteral("Keychain: a batched read answered %1 of %2 secret(s) (%3); the others are read one by one")
                           .arg(answers.size())
                           .arg(accounts.size())
                           .arg(batch.error));
    return answers;
}

// Stores new accounts in one group item and the others one by one, and returns the accounts that
// were stored. A refused secret is just missing from the result; it is not kept in memory.
QSet<QString> Keychain::writeSecretsTogether(const QHash<QString, QString> &secrets)
{
    QSet<QString> stored;
    QHash<QString, QString> together;
    QHash<QString, QString> alone;
    loadContentsOnce();
    {
        QMutexLocker locker(&contentsMutex);
        for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
            // Without a whole view of the items, an unseen item of its own
            // would hide the group's copy: each is written on its own.
            if (!contentsComplete || ownItems.contains(it.key()) || groupOf.contains(it.key()))
                alone.insert(it.key(), it.value());
            else
                together.insert(it.key(), it.value());
        }
        // A group of one saves no request, so a lone secret gets an item of its own. Of five
        // secrets with two known to the service, three form a group; with four known, all five are
        // written singly.
        if (together.size() == 1) {
            alone.insert(together.cbegin().key(), together.cbegin().value());
            together.clear();
        }
        if (!together.isEmpty()) {
            QString error;
            const QString path = SecretServiceClient::createGroup(serviceName, together, timeoutMs, &error);
            if (path.isEmpty()) {
                SystemLog::log(QStringLiteral("Keychain: %1 secret(s) could not be stored together in the Secret Service (%2)")
                                   .arg(together.size())
                                   .arg(error));
                // Each is then written on its own, as one changed secret is.
                alone.insert(together);
            } else {
                // The cached view learns the new group right away, so that reads and later writes
                // find it without another read of the service.
                groups.insert(path, together);
                for (auto it = together.cbegin(); it != together.cend(); ++it) {
                    groupOf.insert(it.key(), path);
                    stored.insert(it.key());
                }
            }
        }
    }
    // The group path bypasses writeSecret(), so the entries that would hide the new secrets are
    // removed here.
    if (!stored.isEmpty()) {
        QMutexLocker locker(&memoryMutex);
        for (const QString &account : stored)
            memoryOnly.remove(account);
    }
    // Runs after contentsMutex is released, because writeSecret() locks it itself.
    for (auto it = alone.cbegin(); it != alone.cend(); ++it)
        if (writeSecret(it.key(), it.value(), nullptr, WhenRefused::LeaveMemory))
            stored.insert(it.key());
    return stored;
}

Keychain::Outcome Keychain::run(Operation operation, const QString &account, const QString &secret)
{
    WorkerThread &worker = WorkerThread::shared();
    // A blocking queued call from the worker to itself would wait forever, so the work runs
    // directly.
    if (QThread::currentThread() == &worker.thread)
        return runOnWorker(operation, account, secret); // mutex already held by the waiting caller
    QMutexLocker locker(&worker.requestMutex);
    Outcome outcome;
    // The caller is blocked until the call returns, which is why the lambda may capture its locals
    // by reference.
    QMetaObject::invokeMethod(
        worker.object, [&] { outcome = runOnWorker(operation, account, secret); }, Qt::BlockingQueuedConnection);
    return outcome;
}

// Runs one job to its end or to the timeout, on the worker thread, and turns the asynchronous
// answer into a return value by way of a nested event loop.
Keychain::Outcome Keychain::runOnWorker(Operation operation, const QString &account, const QString &secret)
{
    struct State {
        QEventLoop *loop = nullptr;
        bool finished = false;
        Outcome outcome;
    };
    // Shared with the job's handler, because after a timeout the job outlives this call and still
    // writes its answer somewhere.
    auto state = std::make_shared<State>();

    QKeychain::Job *job = nullptr;
    switch (operation) {
    case Operation::Read:
        job = new QKeychain::ReadPasswordJob(serviceName);
        break;
    case Operation::Write: {
        auto *write = new QKeychain::WritePasswordJob(serviceName);
        write->setTextData(secret);
        job = write;
        break;
    }
    case Operation::Delete:
        job = new QKeychain::DeletePasswordJob(serviceName);
        break;
    }
    job->setAutoDelete(true);
    // Without a usable secret store the job must fail; QtKeychain would otherwise be allowed to
    // fall back to plain text storage.
    job->setInsecureFallback(false);
    job->setKey(account);

    QObject::connect(job, &QKeychain::Job::finished, job, [state, operation](QKeychain::Job *done) {
        Outcome &o = state->outcome;
        switch (done->error()) {
        case QKeychain::NoError:
            o.ok = true;
            // The cast holds because only the Read operation creates a ReadPasswordJob.
            if (operation == Operation::Read)
                o.secret = static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
            break;
        case QKeychain::EntryNotFound:
            // Kept apart from errors: readSecret() goes on to the groups, and deleteSecret()
            // treats it as done.
            o.notFound = true;
            break;
        default:
            o.error = done->errorString();
            // Callers pass the text on as the reason for the failure, so it must not be empty.
            if (o.error.isEmpty())
                o.error = QStringLiteral("Secret Service error %1").arg(int(done->error()));
            break;
        }
        state->finished = true;
        if (state->loop)
            state->loop->quit();
    });

    QEventLoop loop;
    state->loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    job->start();
    // quit() has no effect on a loop that is not running yet. If the job finished inside start(),
    // entering the loop would wait for the whole timeout.
    if (!state->finished)
        loop.exec();
    // The loop ends with this call, and a late answer must not reach it.
    state->loop = nullptr;
    if (!state->finished) {
        // The job deletes itself when it ends; its answer no longer counts.
        Outcome timedOut;
        timedOut.error = QStringLiteral("the Secret Service did not answer within %1 ms").arg(timeoutMs);
        return timedOut;
    }
    return state->outcome;
}
