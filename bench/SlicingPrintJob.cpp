// The whole way from an STL file to printer records, as one print job takes it: read the mesh,
// slice it with shells, fills, supports and raft, and compile every layer (estimate and record
// passes) through a sink in the printer's place. Prints the sizes, a hash of the record bytes
// (the same for every thread count), the peak memory and the time of each stage. The allocator
// is set up as the main program sets it.
//
// Run: build/bin/bench_SlicingPrintJob model.stl [--thickness 0.2] [--line-width 0.4]
//      [--shells 2] [--fill-space 0.4085] [--fill-interval 4] [--supports 1] [--raft 1]
//      [--threads 0] [--repeats 1] [--records FILE]
// Threads 0 uses one per hardware thread. --records writes the last repeat's record bytes to FILE,
// for comparing two builds record by record where their hashes differ.
#include "geometry/CBoundBox2D.h"
#include "geometry/CLayerModel.h"
#include "geometry/CSTLModel.h"
#include "platform/alloc/AllocatorSettings.h"
#include "printerlink/ILinkClock.h"
#include "printerlink/tag_KSPrint.h"
#include "slicer/CPrintJob.h"
#include "slicer/PrintJobState.h"
#include "slicer/PrintModel.h"
#include "slicer/SlicedModels.h"
#include "slicer/SlicerSTL.h"
#include "tests/support/CRecordingJobSink.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// The defaults hold for every option left out of the command line. Both pointers refer to argv
// strings and own nothing.
struct Options {
    const char* szPath = nullptr;
    double dThickness = 0.2;
    double dLineWidth = 0.4;
    int nShells = 2;
    double dFillSpace = 0.4085;
    int nFillInterval = 4;
    bool bSupports = true;
    bool bRaft = true;
    int nThreads = 0;
    int nRepeats = 1;
    const char* szRecords = nullptr;
};

// Succeeds only when the whole text is one number: for "0.2mm" from_chars reads 0.2 and stops at
// the m, so p is not pEnd and the result is false. The value has then already been overwritten, so
// callers must give up on false. Leading blanks and a plus sign are refused too.
template <class T> bool Parse(const char* szText, T& value)
{
    const char* pEnd = szText + std::strlen(szText);
    const auto [p, ec] = std::from_chars(szText, pEnd, value);
    return ec == std::errc() && p == pEnd;
}

// Takes options as name and value pairs and anything else as the model path, where a later path
// replaces an earlier one. False means a missing value, an unknown name, a malformed number or a
// failed check at the end; o may then be partly filled.
bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (strArg.rfind("--", 0) != 0) {
            o.szPath = argv[i];
            continue;
        }
        if (i + 1 >= argc)
            return false;
        // The increment consumes the value, so the next round does not mistake it for a model
        // path.
        const char* szValue = argv[++i];
        // from_chars has no bool form, so the switches are read as integers and any value but 0
        // turns them on.
        int nFlag = 0;
        // Stays false when no name matches, so a misspelt option ends the parse instead of being
        // ignored.
        bool bOk = false;
        if (strArg == "--thickness")
            bOk = Parse(szValue, o.dThickness);
        else if (strArg == "--line-width")
            bOk = Parse(szValue, o.dLineWidth);
        else if (strArg == "--shells")
            bOk = Parse(szValue, o.nShells);
        else if (strArg == "--fill-space")
            bOk = Parse(szValue, o.dFillSpace);
        else if (strArg == "--fill-interval")
            bOk = Parse(szValue, o.nFillInterval);
        else if (strArg == "--supports")
            bOk = Parse(szValue, nFlag), o.bSupports = nFlag != 0;
        else if (strArg == "--raft")
            bOk = Parse(szValue, nFlag), o.bRaft = nFlag != 0;
        else if (strArg == "--threads")
            bOk = Parse(szValue, o.nThreads);
        else if (strArg == "--repeats")
            bOk = Parse(szValue, o.nRepeats);
        else if (strArg == "--records")
            bOk = (o.szRecords = szValue) != nullptr;
        if (!bOk)
            return false;
    }
    // Written as "greater than", the thickness check also turns down nan, which from_chars accepts
    // as a number.
    return o.szPath && o.nRepeats > 0 && o.dThickness > 0.0;
}

// The main program's slicing settings (default layer parameters) with the options given.
SliceParam MakeParam(const Options& o, const tagPrintSet& profile)
{
    SliceParam param{};
    param.dLayerThick = o.dThickness;
    // At 0.2 mm layers the raft is 1.32 mm high. Switching it off takes both this zero and bNoRaft
    // below, so keep the two in step.
    param.dRaftHeight = o.bRaft ? 6.6 * o.dThickness : 0.0;
    param.dLineWidth = o.dLineWidth;
    param.dFillSpace = o.dFillSpace;
    // A profile without a positive spacing falls back to twice the line width: 0.8 for a 0.4 line.
    param.dSupportSpace = profile.dValue[7] > 0.0 ? profile.dValue[7] : 2.0 * o.dLineWidth;
    param.nShellCount = o.nShells;
    param.dFillOverlap = 0.2;
    param.nFillInterval = o.nFillInterval;
    param.nSupportInterval = 8;
    param.dSurfAngle = 45.0;
    param.nSurfLayer = 3;
    param.dSupportAngle = 30.0;
    // The main program's value with supports switched off.
    param.dSupportArea = o.bSupports ? 3.0 : 1005.0;
    param.nSupportLayer = 3;
    param.bUnSolidModel = 1;
    param.bNoRaft = o.bRaft ? 0 : 1;
    return param;
}

// Returns the index of the set whose dValue[1] is closest to the thickness. The strict comparison
// keeps the lower index on a tie: for 0.5 between 0.25 and 0.75 the first wins. With one set or
// none the loop does not run and the result is 0.
int NearestProfile(const tag_KSPrint& printer, double dThickness)
{
    int nBest = 0;
    for (int i = 1; i < std::max(1, printer.nSetCount); ++i)
        if (std::abs(printer.sets[i].dValue[1] - dThickness) <
            std::abs(printer.sets[nBest].dValue[1] - dThickness))
            nBest = i;
    return nBest;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Linux gives ru_maxrss in kilobytes. It is the high-water mark of the whole process and does not
// fall, so a later repeat reports at least the peak of the earlier ones.
long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Dumps the records as they lie in memory, so files compare only between builds with the same
// ProgCmd layout.
bool WriteRecords(const char* szPath, const std::vector<ProgCmd>& records)
{
    std::FILE* pFile = std::fopen(szPath, "wb");
    if (pFile == nullptr)
        return false;
    const bool bWritten = std::fwrite(records.data(), sizeof(ProgCmd), records.size(), pFile) == records.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result counts because buffered data may fail only at this flush.
    return std::fclose(pFile) == 0 && bWritten;
}

} // namespace

int main(int argc, char** argv)
{
    ApplyAllocatorSettings();
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s model.stl [--thickness t] [--line-width w] [--shells n] [--fill-space s] "
                     "[--fill-interval n] [--supports 0|1] [--raft 0|1] [--threads n] [--repeats n] [--records file]\n",
                     argv[0]);
        // 2 marks a bad command line, 1 a stage that failed.
        return 2;
    }
    const int nThreads = o.nThreads > 0 ? o.nThreads : static_cast<int>(std::thread::hardware_concurrency());
    // The slicer takes its thread count here, the compile through job.nThreads; both must get the
    // same number for the printed count to hold.
    SetSlicerThreadCount(nThreads);

    tag_KSPrint printer = tag_KSPrint::MakeDefault();
    printer.SetFirmwareVersion(346);
    printer.dMaterialTotal1 = 1.0e9;
    printer.dMaterialTotal2 = 1.0e9;
    // One index serves both the slicing parameters and the job, so the two stages work from the
    // same profile.
    const int nProfile = NearestProfile(printer, o.dThickness);

    for (int nRepeat = 0; nRepeat < o.nRepeats; ++nRepeat) {
        auto start = std::chrono::steady_clock::now();
        CSTLModel mesh;
        if (mesh.ReadSTLFile(o.szPath) == 0) {
            std::fprintf(stderr, "cannot read %s\n", o.szPath);
            return 1;
        }
        const double dRead = Seconds(start);

        // Centred on the build area, standing on the platform; the clip box grows to fit.
        const CBoundBox3D box = mesh.m_VertexTree.GetBoundBox();
        const double dCentreX = (printer.dXMin + printer.dXMax) / 2.0;
        const double dCentreY = (printer.dYMin + printer.dYMax) / 2.0;
        // The shift is target minus present position: a model from x 10 to 30 on an area centred
        // at 0 moves by -20, and a lowest z of 5 gives -5.
        const double shift[3] = {dCentreX - (box.ptMin.x + box.ptMax.x) / 2.0,
                                 dCentreY - (box.ptMin.y + box.ptMax.y) / 2.0, -box.ptMin.z};
        mesh.Transfer(shift);
        // The box was taken before the move, but only its extents are used here, and a shift
        // leaves those alone. A 220 mm wide model on a 200 mm area gives max(100, 110 + 10) = 120
        // on each side.
        const double dHalfX =
            std::max((printer.dXMax - printer.dXMin) / 2.0, (box.ptMax.x - box.ptMin.x) / 2.0 + 10.0);
        const double dHalfY =
            std::max((printer.dYMax - printer.dYMin) / 2.0, (box.ptMax.y - box.ptMin.y) / 2.0 + 10.0);
        const CBoundBox2D clip(CPoint2D(dCentreX - dHalfX, dCentreY - dHalfY),
                               CPoint2D(dCentreX + dHalfX, dCentreY + dHalfY));

        start = std::chrono::steady_clock::now();
        // Runs after the clock restarts, so freeing the previous repeat's slices counts towards
        // the slice time.
        ReleaseAllSlicedModels();
        SliceParam param = MakeParam(o, printer.sets[nProfile]);
        SliceProgress sliceProgress{};
        CLayerModel preview;
        if (SlicerSTL(&mesh, &preview, &param, &sliceProgress, clip) != 1) {
            std::fprintf(stderr, "slicing failed\n");
            return 1;
        }
        const double dSlice = Seconds(start);

        start = std::chrono::steady_clock::now();
        // Sink and state are declared before the job built on them, so they are destroyed after
        // it. The flag is set just when Records() will be read below.
        CRecordingJobSink sink(o.szRecords != nullptr);
        tagPrintJobState state;
        CPrintJob job(sink, state, ILinkClock::System());
        job.nThreads = nThreads;
        PrintMode mode;
        mode.bUseStartPoint = 1;
        mode.dStartX = -110.25;
        mode.dStartY = 60.0;
        PrintProgress progress;
        // Neither the mesh nor the preview is passed in, so the slicing above must have finished
        // before this call.
        const int nResult = job.Run(nullptr, &printer, nProfile, &mode, nullptr, &progress, nullptr);
        const double dCompile = Seconds(start);
        if (nResult != PRINT_DONE) {
            std::fprintf(stderr, "compiling failed with result %d\n", nResult);
            return 1;
        }

        // The casts match the printf conversions whatever integer types the sink returns, and the
        // zero-padded hash keeps its width for comparing lines.
        std::printf("repeat %d: threads %d, facets %d, layers %d, records %lld, hash %016llx, peak %ld kB, "
                    "read %.3f s, slice %.3f s, compile %.3f s\n",
                    nRepeat + 1, nThreads, mesh.GetFacetsNum(), progress.nTotalLayer.load(),
                    static_cast<long long>(sink.RecordCount()), static_cast<unsigned long long>(sink.Hash()),
                    PeakKilobytes(), dRead, dSlice, dCompile);
        // The order of the tests matters: WriteRecords runs only once a file was asked for and the
        // last repeat is reached, with 3 repeats at nRepeat 2.
        if (o.szRecords != nullptr && nRepeat + 1 == o.nRepeats && !WriteRecords(o.szRecords, sink.Records())) {
            std::fprintf(stderr, "cannot write %s\n", o.szRecords);
            return 1;
        }
    }
    return 0;
}
