#!/bin/sh
# Writes the video the playback tests check frames against: 4 seconds at
# 320 x 240 and 25 frames per second, blue for the first two seconds and
# yellow for the last two, with a white square moving across (so successive
# frames differ), a 440 Hz tone, H.264/AAC in MP4 with the index up front.
set -eu
out="$1"
tmp="$out.tmp.mp4"
ffmpeg -nostdin -v error -y \
    -f lavfi -i "color=c=0x1E50C8:s=320x240:r=25:d=2" \
    -f lavfi -i "color=c=0xE6C828:s=320x240:r=25:d=2" \
    -f lavfi -i "color=c=white:s=40x40:r=25:d=4" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" \
    -filter_complex "[0:v][1:v]concat=n=2:v=1:a=0[bg];[bg][2:v]overlay=x='mod(t*80,280)':y=100:shortest=1[v]" \
    -map "[v]" -map 3:a \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -threads 1 \
    -c:a aac -b:a 64k -movflags +faststart "$tmp"
mv "$tmp" "$out"
