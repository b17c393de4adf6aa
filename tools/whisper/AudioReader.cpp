/*
 * Runs the ffmpeg program found on PATH to decode any media file into signed 16-bit mono 16 kHz
 * PCM on its standard output. The samples are read from that pipe as floats divided by 32768.
 * ffmpeg's standard error is then collected, and the function throws with that text unless the
 * child exited normally with status 0.
 */
#include "AudioReader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<float> readAudio(const std::filesystem::path& file)
{
    const std::string path = file.string();
    // The path is one argument of its own: no shell ever sees it.
    std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "0", "-i", path,
                                       "-f", "s16le", "-ac", "1", "-acodec", "pcm_s16le", "-ar", "16000", "-"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // Both pipes are close-on-exec; the dup2 copies onto descriptors 1 and 2 lose that flag, so
    // the child keeps only those ends.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("Cannot start ffmpeg: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error(std::string("Cannot start ffmpeg: ") + std::strerror(spawned));
    }

    // ffmpeg's messages are short; read them after the samples, which fill the pipe first.
    std::vector<float> samples;
    std::int16_t buffer[16384];
    // A read can end mid-sample. For example, 5 bytes give 2 samples and carry 1, and the odd byte
    // moves to the front so the next read completes it.
    std::size_t carry = 0;
    auto* bytes = reinterpret_cast<char*>(buffer);
    for (;;) {
        const ssize_t got = ::read(out[0], bytes + carry, sizeof buffer - carry);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const std::size_t total = carry + static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < total / 2; ++i)
            samples.push_back(static_cast<float>(buffer[i]) / 32768.0f);
        carry = total % 2;
        if (carry)
            bytes[0] = bytes[total - 1];
    }
    std::string messages;
    char text[4096];
    for (ssize_t got; (got = ::read(err[0], text, sizeof text)) > 0;)
        messages.append(text, static_cast<std::size_t>(got));
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A signal death or any nonzero exit fails, even when some samples were read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg cannot read " + path + (messages.empty() ? "" : ": " + messages));
    return samples;
}
