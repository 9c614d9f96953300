rootProject.name = "shop"
include(":core", ":api")
include("web:admin")
