# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD := build
SANITIZE_BUILD := build-sanitize
FUZZ_BUILD := build-fuzz
# How long `make fuzz` runs each harness.
FUZZ_SECONDS := 60
JOBS := $(shell nproc)
# WERROR=ON (as CI builds) makes every compiler warning an error.
WERROR := OFF

.PHONY: deps build run test test-sanitize fuzz bench dos run-dos web run-web clean

deps:
	@scripts/deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD)

# The intro runs in build/run, its DOS current directory, where the build puts the module.
run: build
	$(BUILD)/zyk-intro --dos-dir $(BUILD)/run

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# ZYKINTRO.EXE with dd-zyk.zyk beside it in build/dos, and the same in DOSBox in a window.
dos: build
	@cmake --build $(BUILD) --target dos

run-dos: dos
	@scripts/run-dos $(BUILD)/dos platform/dos/dosbox.conf

# The intro in a web page, in build/web: static files for any web server. run-web serves them
# on this machine; WEB_PORT chooses the port.
WEB_PORT := 8000
web: build
	@cmake --build $(BUILD) --target web

run-web: web
	@echo "zyk-intro in a web page: open http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops the server)"
	python3 -m http.server --bind 127.0.0.1 --directory $(BUILD)/web $(WEB_PORT)

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer, with the virtual PC's
# far access check on. Leak detection stays off: the window tests' video drivers, which SDL
# loads and unloads again, leak with no stack left to tell them apart, and the intro itself
# has no heap.
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYK_SANITIZE=ON -DZYK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SANITIZE_BUILD)
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The libFuzzer harnesses of fuzz/, built with clang, each run for FUZZ_SECONDS.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYK_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) --target module_fuzz menu_fuzz fuzz_seeds
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Speed goals are measured here, never by timed tests.
bench: build
	cmake --build $(BUILD) --target bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
