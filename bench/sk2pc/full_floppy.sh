# The converter benches' machine (sourced, with build and work set): drive
# A: a DOS folder with the sample code table and a TX.ENV naming it, B: a
# floppy holding the largest SK file one holds (MANU0001-01, 3,848
# sectors, about 900 KB of text); $work/line.txt is one line of its text.
mkdir -p "$work/dos"
cp "${build:?}/share/SK78A.TBL" "${work:?}/dos/"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
env = bytearray(233); env[0:9] = b"SK78A.TBL"
open(work + "/dos/TX.ENV", "wb").write(env)
chars = "写研の電算写植は原稿をフロッピーに保存します。漢字かなABC123"
line = (chars * 2)[:38] + "\r\n"
open(work + "/line.txt", "wb").write(line.encode("cp932"))
open(work + "/base.txt", "wb").write(line.encode("cp932") * 40)
PY
"$build/tools/make_sk_image" "$work/vol.img" "$work/dos/SK78A.TBL" "$work/base.txt" MANU0001-01 3848
export PC98_DRIVES="A=$work/dos B=fd:$work/vol.img" TX5='A:\'
unset PC98_STATE PC98_HEADLESS PC98_KEYS
