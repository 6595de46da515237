# A sung "ah" for the demo: a short phrase with vibrato that grows after each
# onset, glides between notes, vowel formants and a little breath noise.
# Prints sox's text format (.dat), 48 kHz mono.
BEGIN {
  rate = 48000; pi = 3.141592653589793
  n = split("220 277.18 329.63 369.99 329.63 277.18 246.94 220", notes, " ")
  split("0.5 0.5 0.5 0.7 0.4 0.4 0.5 0.9", lengths, " ")
  split("750 1150 2600 3300", F, " "); split("90 110 160 200", B, " "); split("1 0.5 0.25 0.1", A, " ")
  printf "; Sample Rate %d\n; Channels 1\n", rate
  phase = 0; t = 0; seed = 12345; f = notes[1]
  for (k = 1; k <= n; k++) {
    frames = int(lengths[k] * rate)
    for (j = 0; j < frames; j++) {
      s = j / rate
      # glide into the note, vibrato that grows after the onset
      target = notes[k]; f += (target - f) * 0.002
      depth = (s < 0.15 ? 0 : (s - 0.15 < 0.3 ? (s - 0.15) / 0.3 : 1)) * 0.018
      freq = f * (1 + depth * sin(2 * pi * 5.6 * t))
      phase += 2 * pi * freq / rate
      if (phase > 2 * pi * 1000) phase -= 2 * pi * 1000
      v = 0
      for (h = 1; h * freq < 5000; h++) {
        hf = h * freq; g = 0
        for (i = 1; i <= 4; i++) g += A[i] / (1 + ((hf - F[i]) / B[i]) ^ 2)
        v += g / h * sin(h * phase)
      }
      seed = (seed * 1103515245 + 12345) % 2147483648
      v += 0.004 * (seed / 2147483648 - 0.5)
      env = (j < 1200 ? j / 1200 : 1) * (frames - j < 1800 ? (frames - j) / 1800 : 1)
      if (k == 1) env *= (j < 4800 ? j / 4800 : 1)
      printf "%.6f %.7f\n", t, 0.35 * env * v
      t += 1 / rate
    }
  }
}
