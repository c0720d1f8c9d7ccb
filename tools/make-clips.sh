#!/usr/bin/env bash
# Makes the test clips with ffmpeg: make-clips.sh DIR [--long]
#
# Every name below is stable; tests refer to them by name. Frames are small and clips last
# a few hundred milliseconds, so the whole set takes a second or two to make.
#
# Playable clips (160x120, 4:3, 0.4 s unless said otherwise):
#   mjpeg.avi           AVI, Motion JPEG video
#   msmpeg4v2-pcm.avi   AVI, MS-MPEG4 v2 video and 16-bit PCM audio
#   cinepak.avi         AVI, Cinepak video
#   msvideo1.avi        AVI, Microsoft Video 1
#   mpeg1.mpg           MPEG-1 program stream, MPEG-1 video and MP2 audio
#   mpeg2.mpg           MPEG-2 program stream, MPEG-2 video and MP2 audio
#   h264.mp4            MP4, H.264 video
#   audio.wav           WAV, 16-bit PCM audio only
#   red-4x3.avi         solid red 320x240, 2 s (Motion JPEG): smaller than any test panel
#   green-big-4x3.avi   solid green 1600x1200, 2 s (Motion JPEG): larger than the screen
#   ends-red.avi, ends-green.avi, ends-blue.avi, ends-yellow.avi
#                       grey 320x240 at 10 fps for 0.5 s, then one last picture of that colour
#                       (0.1 s), Motion JPEG; red and blue with 16-bit PCM sound, the others silent
#   sound-outlasts.avi  solid red 320x240 for 0.4 s (Motion JPEG) with 2 s of 16-bit PCM sound
#   tone-1s.wav         WAV, 16-bit PCM audio only, 1 s
# Still pictures (each one picture):
#   picture-red.jpg     solid red 320x240 JPEG with an Exif block first, as a camera writes it
#   picture-green.png, picture-blue.webp, picture-yellow.bmp, picture-red.gif
#                       solid 320x240 pictures of those colours in those formats
#   anim.gif            an animated GIF, 320x240 at 10 fps: 0.5 s red, then 0.1 s green
#   orient-6.jpg        320x160, left half red and right half blue, with Exif orientation 6 (to be
#                       turned a quarter clockwise): shown 160x320, red above blue
#   alpha.png           320x240, left half fully transparent (stored white), right half green
#   photo-24mp.jpg      a 6000x4000 camera-sized photo (testsrc2), with an Exif block (only with --long)
# Pictures that must fail to open:
#   cut.png             the first third of a 640x480 noise PNG: cut short
#   empty.png           zero bytes
#   text.jpg            a text file with a .jpg name
#   garbage.png         the PNG signature and header of 640x480, then random bytes
#   huge.png            a PNG whose header says 30000x30000, a few hundred bytes long (a bomb)
#   anim.webp           an animated WebP, which FFmpeg 5.1 cannot decode
# Files that must fail to open:
#   truncated.avi       the first 200 bytes of mjpeg.avi: its headers end half-way
#   text.avi            a text file with an .avi name
#   empty.avi           zero bytes
#   folder.avi/         a folder
#   fifo.avi            a FIFO with no writer
#   nothing.mkv         Matroska with one subtitle track: neither video nor audio
#   missing.avi         never made: a path that does not exist
# With --long, also:
#   long-10s.avi        AVI, MS-MPEG4 v2 640x480 25 fps and PCM stereo audio, 10 s (benchmarks)
#   h264-1080p-10s.mp4  MP4, H.264 High 1920x1080 25 fps (x264 "veryfast": B-frames, CABAC)
#                       and AAC stereo, 10 s: a camera or download of today (benchmarks)
#   mpeg2-4x3-10s.mpg   MPEG-2 program stream, 720x576 shown 4:3, 25 fps, 5 Mbit/s, MP2
#                       stereo, 10 s: a DVD-era clip (benchmarks)
set -euo pipefail
dir=${1:?usage: make-clips.sh DIR [--long]}
long=${2:-}
mkdir -p "$dir"
cd "$dir"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video="testsrc=size=160x120:rate=25:duration=0.4"
tone="sine=frequency=440:sample_rate=22050:duration=0.4"

ff -f lavfi -i "$video" -c:v mjpeg -q:v 5 -pix_fmt yuvj420p mjpeg.avi
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v msmpeg4v2 -c:a pcm_s16le msmpeg4v2-pcm.avi
ff -f lavfi -i "$video" -c:v cinepak cinepak.avi
ff -f lavfi -i "$video" -c:v msvideo1 -pix_fmt rgb555le msvideo1.avi
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg1video -c:a mp2 -ar 44100 -f mpeg mpeg1.mpg
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg2video -c:a mp2 -ar 48000 -f vob mpeg2.mpg
ff -f lavfi -i "$video" -c:v libx264 -preset ultrafast -pix_fmt yuv420p h264.mp4
ff -f lavfi -i "$tone" -c:a pcm_s16le audio.wav
ff -f lavfi -i "color=c=red:size=320x240:rate=25:duration=2" -c:v mjpeg -q:v 2 -pix_fmt yuvj420p red-4x3.avi
ff -f lavfi -i "color=c=0x00ff00:size=1600x1200:rate=25:duration=2" -c:v mjpeg -q:v 2 -pix_fmt yuvj420p green-big-4x3.avi
for colour in red green blue yellow; do
  sound=()
  case $colour in red|blue) sound=(-f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.6" -c:a pcm_s16le) ;; esac
  ff -f lavfi -i "color=c=gray:size=320x240:rate=10:duration=0.5[a];color=c=$colour:size=320x240:rate=10:duration=0.1[b];[a][b]concat=n=2:v=1:a=0" \
     "${sound[@]}" -c:v mjpeg -q:v 2 -pix_fmt yuvj420p "ends-$colour.avi"
done

ff -f lavfi -i "color=c=red:size=320x240:rate=25:duration=0.4" -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=2" \
   -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_s16le sound-outlasts.avi
ff -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=1" -c:a pcm_s16le tone-1s.wav
# A camera's Exif block (APP1) with one entry, the orientation, put after a JPEG's start.
with_exif() { # SOURCE ORIENTATION DEST
  { head -c 2 "$1"
    printf '\xff\xe1\x00\x22Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00'
    printf "\\x0$2"'\x00\x00\x00\x00\x00\x00\x00'
    tail -c +3 "$1"; } >"$3"
}
still() { ff -f lavfi -i "$1" -frames:v 1 "${@:2}"; }
still "color=c=red:size=320x240" -q:v 2 plain.jpg && with_exif plain.jpg 1 picture-red.jpg
still "color=c=0x00ff00:size=320x240" picture-green.png
still "color=c=blue:size=320x240" picture-blue.webp
still "color=c=yellow:size=320x240" picture-yellow.bmp
still "color=c=red:size=320x240" picture-red.gif
# (red and green: the GIF encoder's fixed palette has them, and it dithers grey and blue)
ff -f lavfi -i "color=c=red:size=320x240:rate=10:duration=0.5[a];color=c=0x00ff00:size=320x240:rate=10:duration=0.1[b];[a][b]concat=n=2:v=1:a=0" anim.gif
still "color=c=red:size=160x160[a];color=c=blue:size=160x160[b];[a][b]hstack" -q:v 2 plain.jpg && with_exif plain.jpg 6 orient-6.jpg
still "color=c=white@0.0:size=160x240,format=rgba[a];color=c=0x00ff00:size=160x240,format=rgba[b];[a][b]hstack" alpha.png
still "nullsrc=size=640x480,geq=random(1)*255:128:128" noise.png && head -c "$(($(stat -c %s noise.png) / 3))" noise.png >cut.png
: >empty.png
printf 'This is not a picture.\nJust some words in a text file.\n' >text.jpg
{ head -c 33 noise.png; head -c 4000 /dev/urandom; } >garbage.png
{ printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x75\x30\x00\x00\x75\x30\x08\x02\x00\x00\x00'; head -c 300 /dev/zero; } >huge.png
ff -f lavfi -i "testsrc=size=160x120:rate=10:duration=0.5" -loop 0 anim.webp
rm -f plain.jpg noise.png

head -c 200 mjpeg.avi >truncated.avi
printf 'This is not a movie.\nJust some words in a text file.\n' >text.avi
: >empty.avi
mkdir -p folder.avi
rm -f fifo.avi && mkfifo fifo.avi
printf '1\n00:00:00,000 --> 00:00:00,400\nno picture, no sound\n' >nothing.srt
ff -i nothing.srt -c:s srt nothing.mkv
rm -f nothing.srt missing.avi

if [ "$long" = --long ]; then
  ff -f lavfi -i "testsrc=size=640x480:rate=25:duration=10" \
     -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10" -ac 2 \
     -c:v msmpeg4v2 -b:v 1500k -c:a pcm_s16le long-10s.avi
  ff -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=10" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" -ac 2 \
     -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k h264-1080p-10s.mp4
  ff -f lavfi -i "testsrc2=size=720x576:rate=25:duration=10" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" -ac 2 \
     -c:v mpeg2video -b:v 5M -aspect 4:3 -c:a mp2 -b:a 192k -f vob mpeg2-4x3-10s.mpg
  still "testsrc2=size=6000x4000" -q:v 2 plain.jpg && with_exif plain.jpg 1 photo-24mp.jpg && rm plain.jpg
fi
