#pragma once

#include "test_support.h"
#include "data/sqlite/database_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <benchmark/benchmark.h>

// What the address database benchmarks share: a throw-away folder of database files and a
// main that keeps the database thread's progress lines out of the table.
namespace DatabaseBench {

inline QTemporaryDir *&folder()
{
    static QTemporaryDir *dir = nullptr;
    return dir;
}

// Each run gets a new file and the one before is removed, so that the kernel is not still
// writing out an earlier run's pages while the next one waits for its commit.
inline QString nextFile()
{
    static int file = 0;
    QFile::remove(folder()->filePath(QStringLiteral("bench-%1.db").arg(file)));
    return folder()->filePath(QStringLiteral("bench-%1.db").arg(++file));
}

inline void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtInfoMsg && type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

inline int run(int argc, char **argv, const std::function<void(QTemporaryDir &)> &prepare = {})
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    QTemporaryDir dir;
    folder() = &dir;
    if (prepare)
        prepare(dir);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TestSupport::await(quillora::DatabaseService::close());
    quillora::DatabaseService::shutdown();
    return 0;
}

} // namespace DatabaseBench
