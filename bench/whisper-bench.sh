#!/usr/bin/env bash
# The Whisper engine's speed and memory on random-weight models of the real
# tiny, base, small and large-v3-turbo shapes, as one table: encoder ms per 30-s
# window and decoder ms per token at 2 and 8 threads (medians of RUNS runs, default 5),
# peak resident memory against the weights' size, and the real-time factor of
# mirvel-whisper on 10 minutes of espeak-ng speech with the base shape.
# Builds a Release tree in build/bench; models and speech are made once and kept there.
# Timings on a busy machine mean little: the table starts with the load average.
set -euo pipefail
cd "$(dirname "$0")/.."
root=build/bench
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$root" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRVEL_BUILD_TESTS=OFF -DMIRVEL_BUILD_BENCHMARKS=ON \
  "${launcher[@]}" > /dev/null
cmake --build "$root" -j 3 --target whisper_benchmark mirvel-whisper > /dev/null

models="$root/whisper-models"
OPENBLAS_NUM_THREADS=1 /usr/bin/python3 bench/make_whisper_models.py "$models" tiny base small large-v3-turbo

speech="$root/whisper-speech-10min.wav"
if [ ! -f "$speech" ]; then
  espeak-ng -v en-us -s 165 -w "$root/whisper-speech.wav" \
    "Good morning everyone, thanks for joining the weekly planning meeting. First, the release schedule: \
the beta goes out on Thursday, and the final build follows two weeks later if the crash reports stay low. \
Second, the budget for the next quarter still needs approval from finance, so please send your estimates \
by Friday. Finally, remember that the office will be closed on Monday for maintenance. Any questions?"
  ffmpeg -loglevel error -y -stream_loop -1 -i "$root/whisper-speech.wav" -t 600 -ar 16000 -ac 1 "$speech"
fi

echo "load: $(uptime)"
echo "| shape | threads | encoder ms per 30-s window | decoder ms per token | peak RSS MB | weights MB | kernels |"
echo "|---|---|---|---|---|---|---|"
for shape in tiny base small large-v3-turbo; do
  "$root/bench/whisper_benchmark" --model "$models/$shape" --name "$shape" --threads 2,8 --runs "${RUNS:-5}"
done
for threads in 2 8; do
  summary=$("$root/tools/whisper/mirvel-whisper" --model "$models/base" --audio "$speech" --no-fallback \
    --threads "$threads" 2>&1 > /dev/null | tail -1)
  echo "| base, 10 min of speech, greedy | $threads | $summary | | | | |"
done
echo "load: $(uptime)"
