plugins {
    kotlin("jvm")
}

dependencies {
    implementation(project(":core"))
    api(project(path = ":api"))
    testImplementation("junit:junit:4.13")
    "kapt"(project(":processor"))
}
