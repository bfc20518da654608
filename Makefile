# TALVORIN: the two commands are `make run` and `make test` (see README.md).
BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools \
              libqt6opengl6-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libjpeg-dev libpng-dev \
              libgtest-dev xvfb xauth admesh locales openbox x11-utils libxcb1-dev \
              zlib1g-dev lib3mf-dev libzip-dev prusa-slicer \
              libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-modeling-data-dev \
              libocct-foundation-dev clang-format
CMAKE_ARGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only `make fuzz` needs these; it installs them (as root) the way setup does.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_TARGETS  := fuzz_bmp fuzz_jpeg fuzz_png fuzz_numbers
FUZZ_SECONDS  ?= 60
FUZZ_FLAGS    ?= -timeout=30 -rss_limit_mb=3072
FUZZ_NICE     ?= nice -n 19

.PHONY: all setup configure build run test sanitize tsan format format-check bench bench-delatin fuzz clean

all: build

# Installs the Debian packages the build needs, when some are missing and we may install.
setup:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get -o DPkg::Lock::Timeout=600 update -qq && \
	    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq $$missing >/dev/null; \
	  else \
	    echo "Missing packages (install them as root): $$missing"; exit 1; \
	  fi; \
	fi
	@# The number-format tests also run under a German locale (decimal comma); the file-name tests
	@# also under a locale that is not UTF-8 (ISO-8859-1).
	@for l in "de_DE.UTF-8 UTF-8:de_DE\\.utf-\\?8" "de_DE ISO-8859-1:de_DE\\.iso88591"; do \
	  entry=$${l%%:*}; pattern=$${l#*:}; \
	  if ! locale -a 2>/dev/null | grep -qi "^$$pattern$$"; then \
	    if [ "$$(id -u)" = 0 ] && [ -f /etc/locale.gen ]; then \
	      echo "Generating the $$entry locale"; \
	      sed -i "s/^# *$$entry\$$/$$entry/" /etc/locale.gen; \
	      grep -q "^$$entry\$$" /etc/locale.gen || echo "$$entry" >> /etc/locale.gen; \
	      locale-gen >/dev/null; \
	    fi; \
	  fi; \
	done

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Starts the desktop program when there is a display; otherwise converts the sample image.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -x $(BUILD)/src/app/talvorin ]; then \
	  exec $(BUILD)/src/app/talvorin; \
	else \
	  mkdir -p out && \
	  $(BUILD)/src/cli/talvorin-cli examples/relief.bmp -o out/relief.igs --optimise && \
	  $(BUILD)/src/cli/talvorin-cli examples/relief.bmp -o out/relief.stl --optimise && \
	  echo "No display: converted examples/relief.bmp to $$(pwd)/out/relief.igs and $$(pwd)/out/relief.stl"; \
	fi

test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS)

# Every test (core, converter, window offscreen, preview under Xvfb) built with AddressSanitizer
# and UndefinedBehaviorSanitizer. Leaks inside the system's GL and font libraries are not ours
# and are suppressed (tests/lsan.supp). The test that large loads ask for a cancel all along
# is left out: the sanitizer fills and checks every large allocation, which makes it slow; the
# small loads of the other load tests run the same code (the normal build runs it). The OpenCASCADE checks are left out too: their time goes into the kernel, which
# is not instrumented, and the STEP and IGES writers they read run sanitized in the golden and
# converter tests.
SANITIZE_SLOW_TESTS = LargeLoadsAskForACancel
sanitize: setup
	cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVORIN_SANITIZE=ON -DTALVORIN_OCCT=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS) -E '$(SANITIZE_SLOW_TESTS)'

# Core and converter tests built with ThreadSanitizer and without the Linux back end of the
# output file (direct I/O, O_TMPFILE): the portable file every other system gets. The adaptive
# mesh, which meshes its tiles on several cores, must be free of races (its tests halt on the
# first report). The rest of the suite runs for the portable back end's results with reports
# off: this compiler's sanitizer reports races on the 3MF and output file queues, which are
# only touched under their mutex and are clean when run on their own. The tests of how fast a
# hostile load ends, or that large loads ask for a cancel, are left out: ThreadSanitizer slows
# decoding some tenfold (the other builds run them).
TSAN_ARGS ?=
TSAN_SLOW_TESTS = JpegScanBombsAreRefusedBeforeTheyTieUpTheDecoder|CtrlCStopsALongLoadAtOnce|LargeLoadsAskForACancel
tsan: setup
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORIN_GUI=OFF -DTALVORIN_OCCT=OFF \
	  -DTALVORIN_DIRECT_IO=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread $(TSAN_ARGS)
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 QT_QPA_PLATFORM=offscreen \
	  ./tests/core/talvorin_core_tests --gtest_filter='AdaptiveMesh.*:*Adaptive*'
	cd $(BUILD)-tsan && TSAN_OPTIONS=report_bugs=0 ctest --output-on-failure -j $(JOBS) -E '$(TSAN_SLOW_TESTS)'

# Applies .clang-format to every C++ file of ours; format-check (in CI) fails on any difference.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')
format: setup
	clang-format -i $(FORMAT_FILES)
format-check: setup
	clang-format --dry-run --Werror $(FORMAT_FILES)

bench: setup
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORIN_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS)
	python3 bench/run.py $(BUILD)-bench

# The adaptive mesh table alone, with the delatin JavaScript mesher's figures beside ours. Installs
# its npm packages as pinned by bench/delatin/package-lock.json into bench/delatin/node_modules
# (from then on `make bench` prints them too); nothing else needs npm.
BENCH_IMAGES ?= ../shared/bench-images
bench-delatin: setup
	@command -v npm >/dev/null || $(MAKE) --no-print-directory setup PACKAGES="nodejs npm"
	npm ci --prefix bench/delatin --no-audit --no-fund
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORIN_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target adaptivebench
	nice $(BUILD)-bench/bench/adaptivebench --delatin bench/delatin/run.mjs $(BENCH_IMAGES)

# libFuzzer targets (clang, ASan+UBSan), one after another for FUZZ_SECONDS each. Each runs on
# its corpus in $(BUILD)-fuzz/corpus (the checked-in seeds of fuzz/corpus copied in, so that
# folder never grows) plus the kept inputs of tests/data/fuzz-regressions. Failing inputs land
# in $(BUILD)-fuzz/findings, the full output in $(BUILD)-fuzz/<target>.log.
fuzz: setup
	@$(MAKE) --no-print-directory setup PACKAGES="$(FUZZ_PACKAGES)"
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTALVORIN_FUZZ=ON -DTALVORIN_GUI=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@failed=; for t in $(FUZZ_TARGETS); do \
	  corpus=$(BUILD)-fuzz/corpus/$$t; mkdir -p $$corpus $(BUILD)-fuzz/findings; \
	  cp -n fuzz/corpus/$$t/* $$corpus/; \
	  extra=; [ -d tests/data/fuzz-regressions/$$t ] && extra=tests/data/fuzz-regressions/$$t; \
	  echo "$$t: fuzzing for $(FUZZ_SECONDS) s (log: $(BUILD)-fuzz/$$t.log)"; \
	  if $(FUZZ_NICE) $(BUILD)-fuzz/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	       -artifact_prefix=$(BUILD)-fuzz/findings/$$t- $(FUZZ_FLAGS) $$corpus $$extra \
	       > $(BUILD)-fuzz/$$t.log 2>&1; then \
	    echo "$$t: $$(sed -n 's/^stat::number_of_executed_units: *//p' $(BUILD)-fuzz/$$t.log) runs, corpus $$(ls $$corpus | wc -l) files, no findings"; \
	  else \
	    tail -n 40 $(BUILD)-fuzz/$$t.log; failed="$$failed $$t"; \
	    echo "$$t: FINDING (input in $(BUILD)-fuzz/findings; replay: $(BUILD)-fuzz/fuzz/$$t <input>)"; \
	  fi; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzzing found problems in:$$failed"; exit 1; fi

# Every build folder (build, build-asan, build-bench, build-fuzz, ...) and the sample's output.
clean:
	rm -rf $(BUILD) $(BUILD)-* out
