#!/usr/bin/env bash
# settings-dump prints every field in order, texts in UTF-8, passwords as lengths.
# The default font name is one of the program's own aliases, so it counts as
# installed and the size and the style of Data.dat apply.
set -euo pipefail
dump=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
data="$home/Zelvanta/MiruponData"
mkdir -p "$data" "$home/prog/MiruponData"
: > "$home/prog/MiruponData/Haikei0.jpg"
printf '[Speak]\r\nUse=1\r\nRandomNo=1\r\n[Naisho]\r\nUse=1\r\n[Text]\r\nStringCount=1\r\n0=' > "$data/Settei.ini"
printf 'テスト' | iconv -f UTF-8 -t CP932 >> "$data/Settei.ini"
printf '\r\n[HaikeiPicture]\r\nPictureCount=1\r\n[PassWord]\r\nUse=1\r\n' >> "$data/Settei.ini"
printf '\x01' > "$data/Data.dat"
printf 'か\r\nき\r\n' | iconv -f UTF-8 -t CP932 > "$data/Speak.txt"
printf 'ひみつ' | iconv -f UTF-8 -t CP932 > "$data/N_Speak.txt"

out=$(XDG_DATA_HOME="$home" "$dump" --program-folder "$home/prog" --screen-width 1280)
expected="ProgramFolder=$home/prog/
DataFolder=$data/
ScreenWidth=1280
MessageLines[0]=テスト
FontName=ＭＳ ゴシック
FontCharSet=128
FontSize=32
FontStyle=1
HintFontName=ＭＳ ゴシック
TextColor=0xFF3AE748
ShowMethods=1111110
CurrentMethod=0
MoveSpeed=6
UsePicture=1
PictureFiles[0]=$home/prog/MiruponData/Haikei0.jpg
BackgroundColor=0,0,0
SpeechEnabled=1
SpeechTexts[1]=かき
SpeechTexts[2]=
SpeechTexts[3]=
SpeechTexts[4]=
SpeechTexts[5]=
SpeechTexts[6]=
SpeechTexts[7]=
SpeechTexts[8]=
SpeechTexts[9]=
SpeechTexts[10]=
MessageNumber=1
RandomMessage=1
SpeechSpeed=100
SpeechInterval=1
SecretEnabled=1
SecretMessage=ひみつ
ExitPasswordEnabled=1
ExitPasswordLength=0
SecretPasswordLength=0"
if [ "$out" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$out") || true
  exit 1
fi
[ -f "$data/Speak1.txt" ] && [ ! -e "$data/Speak.txt" ] || { echo "Speak.txt was not moved"; exit 1; }

# A wrong call explains itself and fails.
if "$dump" --screen-width 10 2>/dev/null; then echo "accepted a call without a program folder"; exit 1; fi
echo "settings-dump: ok"
