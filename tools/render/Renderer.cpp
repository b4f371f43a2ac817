#include "tools/render/Renderer.h"

#include "tools/render/ByteNames.h"
#include "tools/render/FileMetadata.h"
#include "tools/render/Interrupts.h"
#include "tools/render/LevelMeter.h"
#include "tools/render/OutputPlan.h"
#include "tools/render/PulsePlot.h"
#include "tools/render/SafeOutputFile.h"
#include "tools/render/SampleConverter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <thread>

namespace tolvo::render
{
namespace
{
// The plug-in's pulse view counts the limiter as acting below this.
constexpr float limiterActingDb = -0.05f;

// Reads an accumulating tap and resets it, as the editor's timer does.
float takeTap (std::atomic<float>& tap)
{
    return tap.exchange (0.0f, std::memory_order_relaxed);
}

void clearTaps (MeterTaps& taps)
{
    for (auto* tap : { &taps.inPeak[0], &taps.inPeak[1], &taps.outPeak[0], &taps.outPeak[1],
                       &taps.outTruePeak, &taps.attackGainMax, &taps.attackGainMin, &taps.sustainGainMax,
                       &taps.sustainGainMin, &taps.limiterGainMin })
        takeTap (*tap);
}

bool switchIsOn (TolvoAudioProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load() > 0.5f;
}

FileReport failed (FileReport report, const juce::String& error)
{
    report.ok = false;
    report.error = error;
    return report;
}

// Channel pointers `offset` frames into a buffer.
std::array<const float*, 2> readPointers (const juce::AudioBuffer<float>& buffer, int offset)
{
    std::array<const float*, 2> pointers{};
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        pointers[static_cast<size_t> (c)] = buffer.getReadPointer (c, offset);
    return pointers;
}
} // namespace

FileReport renderFile (InputAudio& input, const juce::File& inputFile, const RenderJob& job,
                       const ParameterSetup& setup, const RenderControl& control)
{
    FileReport report;
    report.input = inputFile;
    report.output = job.output;
    report.blockSize = job.blockSize;
    if (input.reader == nullptr)
        return failed (report, input.error.isNotEmpty() ? input.error : "not opened");

    auto& reader = *input.reader;
    const int channels = static_cast<int> (reader.numChannels);
    const double sampleRate = reader.sampleRate;
    const juce::int64 frames = reader.lengthInSamples;
    const int blockSize = std::clamp (job.blockSize, 1, maxBlockSize);
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.frames = frames;
    report.inputEncoding = describeEncoding (input.format, input.bits, input.isFloat);
    report.outputEncoding =
        describeEncoding (job.encoding.format, job.encoding.bits,
                          job.encoding.format == FileFormat::wav && job.encoding.bits == 32);
    report.outputFormat = job.encoding.format;
    report.outputBits = job.encoding.bits;
    report.warning = job.encoding.note;

    // A fresh processor for every file, prepared as a host prepares one.
    TolvoAudioProcessor processor;
    if (const auto applied = applySetup (processor, setup); applied.failed())
        return failed (report, applied.getErrorMessage());
    if (setup.preset.has_value())
        report.presetWarnings = presetWarnings (*setup.preset);
    const auto layoutSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (layoutSet);
    layout.outputBuses.add (layoutSet);
    if (!processor.setBusesLayout (layout))
        return failed (report, "the processor refuses a " + layoutSet.getDescription() + " layout");
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    const int latency = processor.getLatencySamples();
    auto& taps = processor.getMeterTaps();
    clearTaps (taps);

    report.latencySamples = latency;
    report.changedParameters = changedParameters (processor);
    report.levelMatchOn = switchIsOn (processor, ids::match);
    report.deltaOn = switchIsOn (processor, ids::delta);
    report.safetyOn = switchIsOn (processor, ids::guard);

    LevelMeter inputMeter, outputMeter;
    report.metered = job.meters;
    if (!inputMeter.prepare (sampleRate, channels, blockSize, job.meters) ||
        !outputMeter.prepare (sampleRate, channels, blockSize, job.meters))
        return failed (report, "the loudness meter cannot measure " + juce::String (sampleRate) + " Hz");
    PulseHistory history;
    if (job.plot.has_value())
        history.prepare (frames, sampleRate, channels, latency + blockSize);
    SampleConverter converter;
    converter.prepare (job.encoding, channels, blockSize, job.dither);

    juce::String error;
    SafeOutputFile output (job.output, error);
    if (!output.isOpen())
        return failed (report, error);
    // A write that fails is named by the output it was for and the system's
    // reason (a full disk, a file-size limit), not by the temporary file.
    const auto writeFailed = [&] (const juce::String& otherwise)
    {
        const auto reason = output.writeFailure();
        return failed (report, "cannot write " + shownPath (job.output) + ": " +
                                   (reason.isNotEmpty() ? reason : otherwise));
    };
    auto stream = output.createStream();
    if (stream == nullptr)
        return writeFailed ("the file cannot be opened");
    auto* const rawStream = stream.get();
    auto writer = createWriter (job.encoding, rawStream, sampleRate, channels,
                                outputMetadata (input, job.encoding.format), outputFlacComments (input));
    if (writer == nullptr)
        return failed (report, "cannot write " +
                                   describeEncoding (job.encoding.format, job.encoding.bits, false) + " at " +
                                   juce::String (sampleRate) + " Hz with " + juce::String (channels) +
                                   " channels");
    stream.release(); // the writer owns it now

    if (control.started)
        control.started (inputFile, static_cast<double> (frames) / sampleRate);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::AudioBuffer<float> meterInput (channels, blockSize);
    std::array<float, 2> lastFinite{};
    juce::MidiBuffer midi;
    const juce::int64 total = frames + latency;
    juce::int64 limitedFrames = 0;
    float levelMatchGain = taps.levelMatchGain.load (std::memory_order_relaxed);
    float attackMax = 0.0f, attackMin = 0.0f, sustainMax = 0.0f, sustainMin = 0.0f, limiterMin = 0.0f;

    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        if (control.cancelled())
            return failed (report, "interrupted");

        const int n = static_cast<int> (std::min<juce::int64> (blockSize, total - position));
        const int fromInput = static_cast<int> (std::clamp<juce::int64> (frames - position, 0, n));
        if (fromInput > 0 && !reader.read (buffer.getArrayOfWritePointers(), channels, position, fromInput))
            return failed (report, "reading failed at frame " + juce::String (position));
        if (input.truncated())
        {
            // The reader fills a whole block past the end, so the block's end
            // is not where the audio stops; the file's length says that.
            const auto present = input.wholeFramesPresent();
            const auto end = present >= 0 && present < frames ? present : position + fromInput;
            return failed (report, "is truncated: its audio ends before frame " + juce::String (end) +
                                       " of the " + juce::String (frames) + " its header announces");
        }
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (c, fromInput), blockSize - fromInput);

        if (fromInput > 0)
        {
            // A sample that is not a number or infinite: the processor plays
            // it as silence, and the input is measured without it, each one
            // holding the finite sample before it so that no step appears
            // that the file does not have. The report counts them.
            for (int c = 0; c < channels; ++c)
            {
                auto* samples = buffer.getWritePointer (c);
                auto* measured = meterInput.getWritePointer (c);
                auto& held = lastFinite[static_cast<size_t> (c)];
                for (int i = 0; i < fromInput; ++i)
                {
                    const bool finite = std::isfinite (samples[i]);
                    held = finite ? samples[i] : held;
                    measured[i] = held;
                    samples[i] = finite ? samples[i] : 0.0f;
                    report.nonFiniteSamples += finite ? 0 : 1;
                }
            }
            const auto measuredIn = readPointers (meterInput, 0);
            inputMeter.add (measuredIn.data(), fromInput);
            if (job.plot.has_value())
                history.addInput (measuredIn.data(), channels, position, fromInput);
        }

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
        processor.processBlock (block, midi);

        const float blockAttackMax = takeTap (taps.attackGainMax),
                    blockAttackMin = takeTap (taps.attackGainMin);
        const float blockSustainMax = takeTap (taps.sustainGainMax),
                    blockSustainMin = takeTap (taps.sustainGainMin);
        const float blockLimiterMin = takeTap (taps.limiterGainMin);
        // The gains are those computed for this block's input frames; the
        // blocks of silence that flush the latency are not the file's.
        if (fromInput > 0)
        {
            attackMax = std::max (attackMax, blockAttackMax);
            attackMin = std::min (attackMin, blockAttackMin);
            sustainMax = std::max (sustainMax, blockSustainMax);
            sustainMin = std::min (sustainMin, blockSustainMin);
            levelMatchGain = taps.levelMatchGain.load (std::memory_order_relaxed);
            if (job.plot.has_value())
                history.addShaping (position, fromInput, blockAttackMax, blockAttackMin, blockSustainMax,
                                    blockSustainMin);
        }

        // Output frame j of the processor is input frame j - latency.
        const juce::int64 firstKept = std::max (position, static_cast<juce::int64> (latency));
        const juce::int64 end = position + n;
        if (end > firstKept)
        {
            const int offset = static_cast<int> (firstKept - position);
            const int count = static_cast<int> (end - firstKept);
            const juce::int64 alignedStart = firstKept - latency;
            const auto out = readPointers (buffer, offset);
            // Everything after this sees the samples as the file holds them.
            converter.convert (out.data(), count);
            const bool wrote = converter.writesFloats()
                                   ? writer->writeFromFloatArrays (converter.written(), channels, count)
                                   : writer->write (const_cast<const int**> (converter.integers()), count);
            if (!wrote)
                return writeFailed ("the " + displayName (job.encoding.format) + " writer failed");
            outputMeter.add (converter.written(), count);
            // The limiter's gain of a frame is that of the frame it delivers.
            if (blockLimiterMin < limiterActingDb)
                limitedFrames += count;
            limiterMin = std::min (limiterMin, blockLimiterMin);
            if (job.plot.has_value())
            {
                history.addOutput (converter.written(), channels, alignedStart, count);
                history.addLimiter (alignedStart, count, blockLimiterMin);
                history.completeTo (alignedStart + count);
            }
        }

        if (control.progress)
            control.progress (inputFile, static_cast<double> (end) /
                                             static_cast<double> (std::max<juce::int64> (1, total)));
    }

    // A full disk shows once the stream's buffer is written, and in the
    // writer's own last words (headers, the last encoded frames); a file
    // that still came out short is caught by reading it back.
    rawStream->flush();
    if (output.writeFailure().isNotEmpty())
        return writeFailed ({});
    writer.reset();
    if (output.writeFailure().isNotEmpty())
        return writeFailed ({});
    // Files past 4 GiB get the framework's RF64 layout, which it keeps; the
    // read-back below checks the result either way.
    if (job.encoding.format == FileFormat::wav && job.encoding.bits == 32)
        completeFloatWavHeader (output.temporaryFile());
    const auto written = readBackShape (output.temporaryFile());
    if (written.frames != frames || written.channels != channels)
        return writeFailed ("the written file is incomplete (" + juce::String (written.frames) + " of " +
                            juce::String (frames) + " frames)");

    if (control.cancelled())
        return failed (report, "interrupted");
    if (!output.commit (job.overwrite, error))
        return failed (report, error);

    report.in = inputMeter.finish();
    report.out = outputMeter.finish();
    report.attackMaxDb = attackMax;
    report.attackMinDb = attackMin;
    report.sustainMaxDb = sustainMax;
    report.sustainMinDb = sustainMin;
    report.levelMatchGainDb = levelMatchGain;
    report.limiterShare =
        frames > 0 ? static_cast<double> (limitedFrames) / static_cast<double> (frames) : 0.0;
    report.limiterDeepestDb = limiterMin;
    report.dithered = converter.dithered();
    report.clippedSamples = converter.clippedSamples();
    report.peakBeforeConversionDb = toDb (converter.peakBeforeConversion());
    report.ok = true;

    if (job.plot.has_value())
    {
        report.plot = *job.plot;
        // Pictures are drawn one at a time: text goes through the framework's
        // process-wide font and glyph caches.
        static std::mutex drawing;
        const std::scoped_lock oneAtATime (drawing);
        if (!writePng (drawPulsePlot (history, report), *job.plot, job.overwrite, error))
        {
            report.plot = juce::File();
            return failed (report, "the output was written, but the picture was not: " + error);
        }
    }
    return report;
}

namespace
{
// An input once its output is planned: the job to run, or the report of why
// it cannot run.
struct PlannedFile
{
    juce::File input;
    std::optional<RenderJob> job;
    FileReport refusal;
    double seconds = 0.0;
};

std::vector<PlannedFile> planFiles (const RenderOptions& options, const RenderControl& control)
{
    std::vector<PlannedFile> planned;
    juce::String formatError;
    const auto wantedFormat = requestedFormat (options, formatError);

    // Each input opened for what it is, its format and length; the render
    // opens it again, so a large batch never holds every file open.
    for (const auto& inputFile : options.inputs)
    {
        if (control.cancelled())
            return planned;

        auto& plan = planned.emplace_back();
        plan.input = inputFile;
        plan.refusal.input = inputFile;
        if (formatError.isNotEmpty())
        {
            plan.refusal = failed (plan.refusal, formatError);
            continue;
        }
        const auto input = openInput (inputFile);
        if (input.reader == nullptr)
        {
            plan.refusal = failed (plan.refusal, input.error);
            continue;
        }
        // Run again in the same folder, a batch would otherwise take its
        // own earlier outputs for sources. A single input is named on
        // purpose, and renders whoever wrote it, unless a script that hands
        // over a batch one file at a time says otherwise.
        const bool asBatch = options.inputs.size() > 1 || options.skipRendered;
        if (!options.includeRendered && asBatch && isRendererOutput (input))
        {
            plan.refusal.ok = true;
            plan.refusal.leftOut = true;
            continue;
        }

        juce::String error;
        const auto encoding =
            chooseEncoding (input.format, input.bits, input.isFloat, wantedFormat, options.bits, error);
        if (!encoding.has_value())
        {
            plan.refusal = failed (plan.refusal, error);
            continue;
        }

        RenderJob job;
        job.encoding = *encoding;
        job.blockSize = options.blockSize;
        job.overwrite = options.overwrite;
        job.meters = options.meters;
        job.dither = options.dither;
        job.output = outputPathFor (options, inputFile, input.format, encoding->format);
        plan.job = std::move (job);
        plan.seconds = static_cast<double> (input.reader->lengthInSamples) / input.reader->sampleRate;
    }

    // The names: no two files of the batch share one, and none replaces an
    // input it renders (one left out may be replaced: it is an old output).
    std::vector<juce::File> sources, wanted;
    for (const auto& plan : planned)
    {
        if (!plan.refusal.leftOut)
            sources.push_back (plan.input);
        if (plan.job.has_value())
            wanted.push_back (plan.job->output);
    }
    NamePlanner names (sources, wanted);
    for (auto& plan : planned)
    {
        if (!plan.job.has_value())
            continue;
        auto& job = *plan.job;
        juce::String error;
        if (isSameFile (job.output, plan.input))
            error = shownPath (job.output) + " is an input; an input is never overwritten (choose another "
                                             "name, --output-dir or --format)";
        else
        {
            job.output =
                names.claim (job.output, [&] (int attempt) { return numberedName (job.output, attempt); });
            error = checkOutputPath (job.output, options.overwrite);
        }
        if (error.isEmpty() && (job.plot = plotPathFor (options, job.output)).has_value())
        {
            job.plot =
                names.claim (*job.plot, [&] (int attempt) { return pictureNameFor (job.output, attempt); });
            error = checkOutputPath (*job.plot, options.overwrite);
        }
        if (error.isNotEmpty())
        {
            plan.job.reset();
            plan.refusal = failed (plan.refusal, error);
        }
    }
    return planned;
}

// What the workers share: the finished reports, handed on in input order,
// and the batch's progress. Everything here is used under `lock`, so the
// caller's callbacks run one at a time.
class BatchLedger
{
public:
    BatchLedger (const std::vector<PlannedFile>& plannedFiles, int fileCount,
                 const RenderControl& renderControl,
                 const std::function<void (const FileReport&)>& onFileDone)
        : planned (plannedFiles)
        , control (renderControl)
        , onFile (onFileDone)
        , done (plannedFiles.size())
        , finished (plannedFiles.size())
    {
        state.files = fileCount;
        for (const auto& plan : planned)
            state.totalSeconds += plan.job.has_value() ? plan.seconds : 0.0;
    }

    void started (const juce::File& input, double seconds)
    {
        const std::scoped_lock guard (lock);
        if (control.started)
            control.started (input, seconds);
    }

    void progress (size_t index, double fraction)
    {
        const std::scoped_lock guard (lock);
        secondsDone += (fraction - done[index]) * planned[index].seconds;
        done[index] = fraction;
        if (control.progress)
            control.progress (planned[index].input, fraction);
        tellBatch();
    }

    void finish (size_t index, FileReport report)
    {
        const std::scoped_lock guard (lock);
        secondsDone += (1.0 - done[index]) * planned[index].seconds;
        done[index] = 1.0;
        finished[index] = std::move (report);
        ++state.filesDone;
        // Handed on in order: a file waits for the ones before it.
        while (nextInOrder < finished.size() && finished[nextInOrder].has_value())
            handOn (nextInOrder++);
        tellBatch();
    }

    // Every report, in input order; after an interrupt, those of the files
    // that were not started are missing.
    std::vector<FileReport> takeReports()
    {
        const std::scoped_lock guard (lock);
        for (; nextInOrder < finished.size(); ++nextInOrder)
            if (finished[nextInOrder].has_value())
                handOn (nextInOrder);
        return std::move (reports);
    }

private:
    void handOn (size_t index)
    {
        if (onFile)
            onFile (*finished[index]);
        reports.push_back (std::move (*finished[index]));
    }

    void tellBatch()
    {
        if (!control.batch)
            return;
        state.fraction = state.totalSeconds > 0.0 ? std::clamp (secondsDone / state.totalSeconds, 0.0, 1.0)
                                                  : static_cast<double> (state.filesDone) /
                                                        static_cast<double> (std::max (1, state.files));
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        // The pace needs a moment and a little progress to mean anything.
        state.secondsLeft = elapsed >= 1.0 && state.fraction >= 0.01
                                ? elapsed * (1.0 - state.fraction) / state.fraction
                                : -1.0;
        control.batch (state);
    }

    const std::vector<PlannedFile>& planned;
    const RenderControl& control;
    const std::function<void (const FileReport&)>& onFile;
    std::mutex lock;
    std::vector<double> done;
    std::vector<std::optional<FileReport>> finished;
    std::vector<FileReport> reports;
    size_t nextInOrder = 0;
    double secondsDone = 0.0;
    BatchProgress state;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
};
} // namespace

std::vector<FileReport> renderAll (const RenderOptions& options, const RenderControl& control,
                                   const std::function<void (const FileReport&)>& onFile)
{
    const auto planned = planFiles (options, control);
    BatchLedger ledger (planned, static_cast<int> (options.inputs.size()), control, onFile);
    std::atomic<size_t> next{ 0 };

    const auto work = [&]
    {
        while (!control.cancelled())
        {
            const size_t index = next.fetch_add (1);
            if (index >= planned.size())
                return;
            const auto& plan = planned[index];
            if (!plan.job.has_value())
            {
                ledger.finish (index, plan.refusal);
                continue;
            }

            RenderControl fileControl;
            fileControl.cancel = control.cancel;
            fileControl.started = [&] (const juce::File& input, double seconds)
            { ledger.started (input, seconds); };
            fileControl.progress = [&, index] (const juce::File&, double fraction)
            { ledger.progress (index, fraction); };
            auto input = openInput (plan.input);
            ledger.finish (index, renderFile (input, plan.input, *plan.job, options.parameters, fileControl));
        }
    };

    const auto renderable = static_cast<int> (std::count_if (
        planned.begin(), planned.end(), [] (const auto& plan) { return plan.job.has_value(); }));
    const int wanted = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
    const int threads = std::clamp (std::min (wanted, renderable), 1, maxJobs);

    std::vector<std::thread> helpers;
    {
        // Started with the stop signals held, which they keep: a signal is
        // then always handled on this thread, and every thread only sees the
        // flag it sets.
        const HeldInterrupts held;
        for (int i = 1; i < threads; ++i)
            helpers.emplace_back (work);
    }
    work();
    for (auto& helper : helpers)
        helper.join();
    return ledger.takeReports();
}

} // namespace tolvo::render
